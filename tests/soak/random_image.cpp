// Random firmware images, rendered as hex text and loaded as Open does it.
#include "tests/soak/random_image.h"

#include "app/state.h"
#include "driver/sim_device.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "tests/device/device_fixture.h"

#include <cstdio>

namespace {

// Random records stay below this; the checksum-adjust record sits at it.
constexpr int kAdjustAddress = 0x3D00;

std::string RenderRecord(const RandomRecord& record)
{
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", unsigned(record.data.size()), unsigned(record.address),
                  unsigned(record.type));
    std::string line = text;
    int sum = int(record.data.size()) + (record.address >> 8) + (record.address & 0xFF) + record.type;
    for (int byte : record.data) {
        std::snprintf(text, sizeof text, "%02X", unsigned(byte));
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X\n", unsigned((256 - sum % 256) % 256));
    return line + text;
}

// Words whose device-checksum share is `delta` (mod 0x10000). A program
// word reads with its top two bits set and 0xFFFF counts for nothing, so one
// word adds 0xC000 to 0xFFFE; a few words of 0xC000 first move the rest
// into that range.
std::vector<int> AdjustBytes(uint16_t delta)
{
    std::vector<int> bytes;
    while (delta < 0xC000 || delta == 0xFFFF) {
        bytes.push_back(0x00);
        bytes.push_back(0xC0);
        delta = static_cast<uint16_t>(delta - 0xC000);
    }
    bytes.push_back(delta & 0xFF);
    bytes.push_back(delta >> 8);
    return bytes;
}

}  // namespace

std::string RenderHexFile(const std::vector<RandomRecord>& records)
{
    std::string text;
    for (const RandomRecord& record : records)
        text += RenderRecord(record);
    return text + ":00000001FF\n";
}

bool LoadHexText(const std::string& text, int typeRow)
{
    // The reader takes a stream; the text is read from memory, so no file
    // is left behind.
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr)
        return false;
    g_hexFileName = "random.hex";  // named in any report of a bad image
    const bool read = ReadHexFile(file);
    std::fclose(file);
    const DeviceType& type = g_deviceTypes[typeRow];
    if (!read || !PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                                       type.startBytes)) {
        g_hexFileName.clear();
        return false;
    }
    return true;
}

std::string MakeRandomImage(std::mt19937& random, int maxRecords, bool adjustTo5a5a, int typeRow)
{
    auto number = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    std::vector<RandomRecord> records;
    const int count = number(0, maxRecords);
    for (int i = 0; i < count; ++i) {
        // Mostly the 16-byte rows assemblers write, some of every other size.
        const int size = number(0, 3) == 0 ? number(1, kHexRecordDataSlots) : 16;
        const int address = i == 0 && number(0, 3) != 0 ? 0 : number(0, kAdjustAddress - size);
        RandomRecord record{address, 0, {}};
        for (int b = 0; b < size; ++b)
            record.data.push_back(number(0, 255));
        records.push_back(record);
    }
    // A firmware has data at address 0, where the start bytes go; the
    // preparation refuses a file without any. Made so without a draw of its
    // own, so every other image stays as the seed gives it.
    bool startData = false;
    for (const RandomRecord& record : records)
        startData = startData || record.address < 8;
    if (records.empty())
        records.push_back({0, 0, {0x00, 0x28}});
    else if (!startData)
        records.front().address = 0;

    std::string text = RenderHexFile(records);
    if (!LoadHexText(text, typeRow) || !adjustTo5a5a)
        return text;

    const uint16_t sum = nxtdriver::SimFirmwareChecksum(MemoryOfPreparedImage());
    records.push_back({kAdjustAddress, 0, AdjustBytes(static_cast<uint16_t>(0x5A5A - sum))});
    text = RenderHexFile(records);
    LoadHexText(text, typeRow);
    return text;
}
