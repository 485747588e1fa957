// The image preparation: one pass over the records read that adapts the
// firmware to the device's bootloader, and the text form of a record.
#include "firmware/firmware_image_prep.h"

#include "app/state.h"
#include "firmware/hex_reader.h"

namespace {

constexpr int kStartByteCount = 8;      // bytes at address 0 that jump into the bootloader
constexpr int kBootRowBytes = 16;       // bytes in one row of the boot area
constexpr int kUnsuppliedByte = 0xFF;   // erased flash: any byte the file does not give
constexpr int32_t kDroppedAddress = 0x400E;       // the configuration word, which the bootloader cannot write
constexpr int32_t kUncountedFrom = 0x3E00;        // records from here up add nothing to the program checksum
constexpr uint16_t kProgramChecksumStart = 0x2209;
constexpr int32_t kLastAddress = 0xFFFF;          // the boot area must end within the four-digit addresses

struct BootArea {
    int32_t start;    // address of the first row
    int lines;        // rows of 16 bytes; 0 when the device type has none
    int32_t lastRow;  // address of the last row
};

HexRecord FillerRow(int32_t address)
{
    HexRecord row{};
    row.byteCount = kBootRowBytes;
    row.address = address;
    row.recordType = 0;
    for (int k = 0; k < kBootRowBytes; ++k)
        row.data[k] = kUnsuppliedByte;
    row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
    return row;
}

// The word sum as a prepared record carries it: its low 16 bits, sign-extended.
int32_t ProgramShare(const HexRecord& record)
{
    return static_cast<int16_t>(HexRecordProgramSum(record) & 0xFFFF);
}

// Runs the preparation over the records read and hands every record of the
// image to `emit`, in sending order. Run once to count and once to fill, so a
// refused image never touches g_firmwareImage.
template <typename Emit>
void BuildImage(const HexRecord* records, int recordCount, const BootArea& boot,
                const uint8_t startBytes[kStartByteCount], Emit&& emit)
{
    bool firstDataMet = false;
    // Without a boot area there is nothing to send, so it counts as sent.
    bool bootSent = boot.lines == 0;
    // The firmware's own first bytes, which the start bytes displace; they end
    // up in the boot area's last row, where the bootloader jumps to start it.
    int16_t saved[kStartByteCount];
    for (int16_t& byte : saved)
        byte = kUnsuppliedByte;

    auto emitBootRow = [&](HexRecord& row, bool lastRow) {
        if (lastRow) {
            // A short last row from the file grows to the whole row, or its
            // line would end before the saved bytes and the firmware would
            // never be started. Bytes the file did not supply are erased.
            for (int k = row.byteCount; k < kStartByteCount; ++k)
                row.data[k] = kUnsuppliedByte;
            if (row.byteCount < kBootRowBytes)
                row.byteCount = kBootRowBytes;
            for (int k = 0; k < kStartByteCount; ++k)
                row.data[kStartByteCount + k] = saved[k];
            row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
        }
        row.programSum = 0;
        emit(row);
    };

    int i = 0;
    while (i < recordCount) {
        const HexRecord& record = records[i];
        const bool endOfFile = record.address == 0 && record.recordType == 1;

        if (record.address == 0 && record.recordType == 0 && !firstDataMet) {
            firstDataMet = true;
            HexRecord first = record;
            for (int k = 0; k < kStartByteCount; ++k) {
                if (k < record.byteCount)
                    saved[k] = record.data[k];
                first.data[k] = startBytes[k];
            }
            // Assemblers often write a short first record (a goto at 0, then
            // org 4); the device must still receive the whole jump.
            if (first.byteCount < kStartByteCount)
                first.byteCount = kStartByteCount;
            first.checksum = static_cast<int16_t>(HexRecordChecksum(first));
            first.programSum = ProgramShare(first);
            emit(first);
            ++i;
            continue;
        }

        if (!bootSent && record.address == boot.start) {
            // The boot area from the file: its rows where the file has them.
            for (int j = 0; j < boot.lines; ++j) {
                const int32_t rowAddress = boot.start + kBootRowBytes * j;
                HexRecord row;
                if (i < recordCount && records[i].address == rowAddress) {
                    row = records[i];
                    row.checksum = static_cast<int16_t>(HexRecordChecksum(row));
                    ++i;
                } else {
                    row = FillerRow(rowAddress);
                }
                emitBootRow(row, j == boot.lines - 1);
            }
            bootSent = true;
            continue;
        }

        if (!bootSent && (record.address > boot.start || endOfFile)) {
            for (int j = 0; j < boot.lines; ++j) {
                HexRecord row = FillerRow(boot.start + kBootRowBytes * j);
                emitBootRow(row, j == boot.lines - 1);
            }
            bootSent = true;
        }

        if (endOfFile) {
            HexRecord end{};
            end.byteCount = record.byteCount;
            end.address = record.address;
            end.recordType = record.recordType;
            end.checksum = 0xFF;
            emit(end);
            ++i;
            continue;
        }

        const bool inBootArea =
            boot.lines > 0 && record.address >= boot.start && record.address <= boot.lastRow;
        if (!inBootArea && record.address != kDroppedAddress) {
            HexRecord copy = record;
            copy.programSum = record.address < kUncountedFrom ? ProgramShare(record) : 0;
            emit(copy);
        }
        ++i;
    }
}

void PutHexByte(char*& out, int value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    *out++ = kDigits[(value >> 4) & 0xF];
    *out++ = kDigits[value & 0xF];
}

}  // namespace

bool PrepareFirmwareImage(const HexRecord* records, int recordCount, const uint8_t bootStart[2],
                          uint8_t bootLines, const uint8_t startBytes[8])
{
    BootArea boot;
    boot.start = bootStart[0] * 256 + bootStart[1];
    boot.lines = bootLines;
    boot.lastRow = boot.start + kBootRowBytes * (boot.lines - 1);
    if (boot.lines > 0 && boot.lastRow + kBootRowBytes - 1 > kLastAddress) {
        ReportHexFileFormatError();
        return false;
    }

    int preparedCount = 0;
    BuildImage(records, recordCount, boot, startBytes, [&](const HexRecord&) { ++preparedCount; });
    if (preparedCount > kMaxHexRecords) {
        ReportHexFileFormatError();
        return false;
    }

    FirmwareImage& image = g_firmwareImage;
    image.recordCount = 0;
    uint32_t checksum = kProgramChecksumStart;
    BuildImage(records, recordCount, boot, startBytes, [&](const HexRecord& record) {
        image.records[image.recordCount++] = record;
        checksum += static_cast<uint32_t>(record.programSum) & 0xFFFF;
    });
    image.programChecksum = static_cast<uint16_t>(checksum & 0xFFFF);
    return true;
}

int HexRecordProgramSum(const HexRecord& record)
{
    int sum = 0;
    for (int k = 0; k < record.byteCount; k += 2) {
        const int low = record.data[k] & 0xFF;
        const int high = k + 1 < record.byteCount ? record.data[k + 1] & 0xFF : kUnsuppliedByte;
        const int word = ((high | 0xC0) << 8) | low;
        // Erased words add nothing, so a blank row does not change the sum.
        if (word != 0xFFFF)
            sum += word;
    }
    return sum;
}

void FormatHexRecord(const HexRecord& record, char* buffer)
{
    char* out = buffer;
    *out++ = ':';
    PutHexByte(out, record.byteCount);
    PutHexByte(out, record.address >> 8);
    PutHexByte(out, record.address);
    PutHexByte(out, record.recordType);
    if (record.recordType == 0x55) {
        // The data storage read as text up to its first zero byte: each slot
        // holds one byte value in 16 bits, so that is the first byte alone.
        if (const char text = static_cast<char>(record.data[0] & 0xFF))
            *out++ = text;
    } else {
        for (int k = 0; k < record.byteCount; ++k)
            PutHexByte(out, record.data[k]);
        PutHexByte(out, record.checksum);
    }
    *out = '\0';
}
