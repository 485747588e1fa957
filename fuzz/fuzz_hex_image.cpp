// Any bytes as a firmware hex file: read it, and when it is accepted,
// prepare the image for a range of boot-area layouts and render every
// prepared record as the text line the bootloader receives.
//
// Beyond "no crash, no overrun", the checks are what a user relies on:
// a refused file or image is reported and leaves the former state alone;
// an accepted file holds exactly what its lines say and no address base
// beyond 64 KiB; a file that cannot start is refused; a prepared image fits
// the storage, never carries the configuration word, sends only the start
// bytes into addresses 0 to 7, sends its boot area once, whole and in order,
// with the firmware's first bytes saved into its last row, and sends nothing
// else into it; and each line on the bus is the record, byte for byte.
#include "firmware/firmware_image_prep.h"
#include "firmware/firmware_notes.h"
#include "firmware/hex_reader.h"
#include "app/state.h"
#include "fuzz/fuzz_support.h"
#include "nxt/hex_line_bytes.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRowBytes = 16;
constexpr int32_t kConfigurationWord = 0x400E;
constexpr int kUnsetCount = -12345;  // a record count no read can leave
const uint8_t kStartBytes[8] = {0x8A, 0x11, 0xAF, 0x2F, 0x00, 0x00, 0x00, 0x00};

struct BootLayout {
    int32_t start;
    int lines;
};

// The fixed layouts: none, the usual ones, the top of memory, and some that
// reach past 0xFFFF and must be refused.
constexpr BootLayout kLayouts[] = {
    {0xFFFF, 0}, {0x3FC0, 0}, {0x3FC0, 4}, {0x1FC0, 2}, {0x0010, 1}, {0x3F80, 1},
    {0xFFF0, 1}, {0xFFE0, 2}, {0xFFF8, 1}, {0xFFFF, 1}, {0xF000, 0xFF}, {0xFF00, 0xFF},
};

// The file's lines as fgets hands them to the reader: at most 99 characters,
// up to and including a newline.
std::vector<std::string> SplitLikeFgets(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && end - start < 99) {
            if (data[end++] == '\n')
                break;
        }
        lines.emplace_back(reinterpret_cast<const char*>(data + start), end - start);
        start = end;
    }
    return lines;
}

bool ReadInput(const uint8_t* data, size_t size)
{
    // fmemopen refuses an empty buffer; /dev/null is an empty file.
    std::vector<char> copy(data, data + size);
    FILE* file = size > 0 ? fmemopen(copy.data(), size, "r") : std::fopen("/dev/null", "r");
    Require(file != nullptr, "the input can be opened as a file");
    const bool accepted = ReadHexFile(file);
    std::fclose(file);
    return accepted;
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void CheckRecordsRead(const uint8_t* data, size_t size, char* line)
{
    const int count = g_hexFileRecordCount;
    std::vector<std::string> lines = SplitLikeFgets(data, size);
    Require(count >= 0 && count <= kMaxHexRecords, "the records read fit the storage");
    // Blank lines may only end a file, after its end-of-file record.
    size_t records = lines.size();
    while (records > 0 && IsBlank(lines[records - 1]))
        --records;
    if (records < lines.size()) {
        bool endOfFile = false;
        for (int i = 0; i < count; ++i)
            endOfFile = endOfFile || g_hexFileRecords[i].recordType == HexRecordType::EndOfFile;
        Require(endOfFile, "blank lines are taken only after an end-of-file record");
    }
    Require(static_cast<size_t>(count) == records, "every line of an accepted file but its last blank ones is a record");

    for (int i = 0; i < count; ++i) {
        const HexRecord& record = g_hexFileRecords[i];
        Require(record.byteCount >= 0 && record.byteCount <= kHexRecordDataSlots,
                "a record read holds at most 40 data bytes");
        Require(record.address >= 0 && record.address <= 0xFFFF, "an address read has four digits");
        if (record.recordType != HexRecordType::EndOfFile)
            Require(record.checksum == HexRecordChecksum(record), "an accepted record's checksum holds");
        if (record.recordType == HexRecordType::ExtendedSegmentAddress ||
            record.recordType == HexRecordType::ExtendedLinearAddress) {
            for (int k = 0; k < record.byteCount; ++k)
                Require(record.data[k] == 0, "an accepted address record has the base zero");
        }
        if (record.recordType == HexRecordType::Text)
            continue;
        // The record written back as text is the line's text up to its
        // checksum, apart from the case of the digits.
        FormatHexRecord(record, line);
        const std::string& text = lines[i];
        const size_t length = std::strlen(line);
        Require(text.size() >= length, "an accepted line is as long as its record");
        for (size_t k = 0; k < length; ++k)
            Require(std::toupper(static_cast<unsigned char>(text[k])) == line[k],
                    "a record read holds exactly what its line says");
    }
}

void CheckLine(const HexRecord& record, char* line)
{
    // A canary just past the end of the text shows a write beyond it even
    // when it stays inside the buffer; ASan covers the buffer's own end.
    std::memset(line, 0x7E, kHexLineBufferSize);
    FormatHexRecord(record, line);
    const void* end = std::memchr(line, '\0', kHexLineBufferSize);
    Require(end != nullptr, "a hex line ends inside its buffer");
    const size_t length = static_cast<const char*>(end) - line;
    const bool text = record.recordType == HexRecordType::Text;
    if (text) {
        Require(length == 9 + ((record.data[0] & 0xFF) != 0 ? 1u : 0u),
                "a type 0x55 line is its header and at most one character");
    } else {
        Require(length == 11 + 2u * record.byteCount, "a hex line has 11 + 2 x byteCount characters");
    }
    if (length + 1 < static_cast<size_t>(kHexLineBufferSize))
        Require(static_cast<unsigned char>(line[length + 1]) == 0x7E, "nothing is written past a line's end");
    if (text)
        return;

    // What goes on the bus: the colon, then the record byte for byte.
    std::vector<uint8_t> expected = {':', static_cast<uint8_t>(record.byteCount),
                                     static_cast<uint8_t>(record.address >> 8),
                                     static_cast<uint8_t>(record.address),
                                     static_cast<uint8_t>(record.recordType)};
    for (int k = 0; k < record.byteCount; ++k)
        expected.push_back(static_cast<uint8_t>(record.data[k]));
    expected.push_back(static_cast<uint8_t>(record.checksum));
    Require(HexLineBytes(line) == expected, "the bytes sent are the record's bytes");
}

// What the file says of itself, worked out apart from the preparation.
struct FileFacts {
    bool canStart = false;   // an end-of-file record at 0 and a data byte at 0 to 7
    int16_t firstBytes[8];   // the file's bytes at 0 to 7, a later record winning; 0xFF where none
};

FileFacts FactsOfTheFile()
{
    FileFacts facts;
    bool endOfFile = false;
    bool startData = false;
    for (int16_t& byte : facts.firstBytes)
        byte = 0xFF;
    for (int i = 0; i < g_hexFileRecordCount; ++i) {
        const HexRecord& record = g_hexFileRecords[i];
        endOfFile = endOfFile || (record.address == 0 && record.recordType == HexRecordType::EndOfFile);
        if (record.recordType != HexRecordType::Data)
            continue;
        for (int k = 0; k < record.byteCount; ++k) {
            if (record.address + k < 8) {
                facts.firstBytes[record.address + k] = record.data[k];
                startData = true;
            }
        }
    }
    facts.canStart = endOfFile && startData;
    return facts;
}

void CheckImage(const BootLayout& boot, const FileFacts& facts, char* line)
{
    const FirmwareImage& image = g_firmwareImage;
    Require(image.recordCount >= 0 && image.recordCount <= kMaxHexRecords, "the image fits the storage");

    const int32_t bootEnd = boot.start + kRowBytes * boot.lines;
    // A boot area laid over the start bytes (a type with a boot area below
    // address 8) leaves neither of them its place whole.
    const bool startBytesOwnTheirPlace = boot.lines == 0 || boot.start >= 8;
    bool startMet = false;
    int bootFirst = -1;
    int bootRows = 0;
    for (int i = 0; i < image.recordCount; ++i) {
        const HexRecord& record = image.records[i];
        Require(record.address >= 0 && record.address <= 0xFFFF, "a prepared address has four digits");
        Require(record.byteCount >= 0 && record.byteCount <= kHexRecordDataSlots,
                "a prepared record holds at most 40 data bytes");
        if (record.recordType != HexRecordType::EndOfFile)
            Require(record.checksum == HexRecordChecksum(record), "a prepared record's checksum holds");
        const bool inBootArea = boot.lines > 0 && record.address >= boot.start && record.address < bootEnd;
        if (inBootArea) {
            if (bootFirst < 0)
                bootFirst = i;
            Require(i == bootFirst + bootRows, "the boot area is sent as one run");
            Require(record.address == boot.start + kRowBytes * bootRows, "boot rows go in ascending order");
            Require(record.recordType == HexRecordType::Data, "a boot row is data");
            ++bootRows;
        } else {
            // Only a device type whose boot area is laid over it sends a row there.
            Require(record.address != kConfigurationWord, "the configuration word is never sent");
            if (boot.lines > 0 && startBytesOwnTheirPlace && record.recordType == HexRecordType::Data)
                Require(record.address >= bootEnd || record.address + record.byteCount <= boot.start,
                        "nothing from outside the boot area runs into it");
        }
        if (startBytesOwnTheirPlace && record.recordType == HexRecordType::Data && record.address < 8) {
            Require(startMet || (record.address == 0 && record.byteCount >= 8),
                    "the first data sent at 0 to 7 is the whole start bytes");
            startMet = true;
            for (int k = 0; k < record.byteCount && record.address + k < 8; ++k)
                Require(record.data[k] == kStartBytes[record.address + k], "only the start bytes go to 0 to 7");
        }
        CheckLine(record, line);
    }
    if (startBytesOwnTheirPlace)
        Require(startMet, "the start bytes are sent");

    if (boot.lines == 0)
        return;
    // An accepted file has its end-of-file record, so the boot area is due.
    Require(bootRows == boot.lines, "the boot area is sent once and whole");

    // The firmware's own first bytes, displaced by the start bytes, must
    // reach the device in the boot area's last row.
    const HexRecord& last = image.records[bootFirst + boot.lines - 1];
    Require(last.byteCount >= kRowBytes, "the last boot row is sent with the saved bytes");
    for (int k = 0; k < 8; ++k)
        Require(last.data[8 + k] == facts.firstBytes[k], "the last boot row carries the file's bytes 0 to 7");
}

// Whether a refusal of a file that can start, for a boot area that fits,
// has a cause: a record other than data at a row address (it would be a
// boot row), or an image that may pass the storage once the start bytes and
// the records cut at the boot area are added.
bool RefusalHasACause(const BootLayout& boot)
{
    int cut = 0;
    for (int i = 0; i < g_hexFileRecordCount; ++i) {
        const HexRecord& record = g_hexFileRecords[i];
        const int32_t offset = record.address - boot.start;
        if (boot.lines > 0 && record.recordType != HexRecordType::Data && offset >= 0 && offset % kRowBytes == 0 &&
            offset / kRowBytes < boot.lines)
            return true;
        if (boot.lines > 0 && record.recordType == HexRecordType::Data && record.address < boot.start &&
            record.address + record.byteCount > boot.start)
            ++cut;
    }
    return g_hexFileRecordCount + boot.lines + 1 + cut > kMaxHexRecords;
}

void Prepare(const BootLayout& boot, const FileFacts& facts, bool explain, CountingLog& log, char* line)
{
    // A refused image must leave the former one exactly as it was.
    static HexRecord marker = [] {
        HexRecord record{};
        record.byteCount = 3;
        record.address = 0x1234;
        record.checksum = 0x77;
        return record;
    }();
    g_firmwareImage.recordCount = kUnsetCount;
    g_firmwareImage.programChecksum = 0xBEEF;
    g_firmwareImage.records[0] = marker;

    const uint8_t bootStart[2] = {static_cast<uint8_t>(boot.start >> 8), static_cast<uint8_t>(boot.start)};
    log.Reset();
    FirmwareNotes notes;
    notes.explain = explain;
    const bool prepared = PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, bootStart,
                                               static_cast<uint8_t>(boot.lines), kStartBytes, &notes);

    const bool fits = boot.lines == 0 || boot.start + kRowBytes * boot.lines - 1 <= 0xFFFF;
    if (!prepared) {
        Require(log.messages == 1, "a refused image is reported once");
        Require(g_firmwareImage.recordCount == kUnsetCount && g_firmwareImage.programChecksum == 0xBEEF &&
                    std::memcmp(&g_firmwareImage.records[0], &marker, sizeof marker) == 0,
                "a refused image leaves the former one alone");
        Require(!fits || !facts.canStart || RefusalHasACause(boot), "only an image that cannot be built is refused");
        Require(fits == !notes.refusal.empty(), "a refused file's reason is kept, a device type's is logged");
        Require(notes.warnings.empty() && notes.explanation.empty(), "a refused image has nothing to explain");
        return;
    }
    Require(log.messages == 0, "a prepared image reports nothing");
    Require(fits, "a boot area beyond 0xFFFF is refused");
    Require(facts.canStart, "a file that cannot start is refused");
    // One warning at most of each kind: the boot area, the bootloader's
    // region, each kind of record above program memory but the
    // configuration word (ID locations, the second configuration word,
    // EEPROM data, anything else), and no GOTO in the first words.
    constexpr size_t kWarningKinds = 7;
    Require(notes.refusal.empty() && notes.warnings.size() <= kWarningKinds,
            "an accepted file has at most one warning of each kind");
    for (size_t i = 0; i < notes.warnings.size(); ++i)
        for (size_t j = i + 1; j < notes.warnings.size(); ++j)
            Require(notes.warnings[i] != notes.warnings[j], "an accepted file's warnings are all different");
    Require(explain == !notes.explanation.empty(), "an explanation is given when asked for");
    CheckImage(boot, facts, line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallCountingLog();
    g_hexFileName = "/home/user/firmware.hex";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingLog& log = InstallCountingLog();
    // Exactly the size FormatHexRecord is promised, on the heap, so ASan
    // catches a write past it.
    static const std::unique_ptr<char[]> line(new char[kHexLineBufferSize]);

    g_hexFileRecordCount = kUnsetCount;
    log.Reset();
    if (!ReadInput(data, size)) {
        Require(log.messages == 1, "a refused file is reported once");
        Require(g_hexFileRecordCount == kUnsetCount, "a refused file leaves the record count alone");
        return 0;
    }
    Require(log.messages == 0, "an accepted file reports nothing");
    CheckRecordsRead(data, size, line.get());

    const FileFacts facts = FactsOfTheFile();
    // The explanation is asked for in every other layout, so its words are
    // built for each kind of layout without slowing every run.
    bool explain = false;
    for (const BootLayout& boot : kLayouts) {
        Prepare(boot, facts, explain, log, line.get());
        explain = !explain;
    }

    // Layouts taken from the file itself, so that a boot area that the
    // file's own records fill is reached as often as one of filler rows.
    for (int i = g_hexFileRecordCount - 1; i >= 0; --i) {
        if (g_hexFileRecords[i].address > 0) {
            Prepare({g_hexFileRecords[i].address, 1}, facts, false, log, line.get());
            Prepare({g_hexFileRecords[i].address, 2}, facts, true, log, line.get());
            break;
        }
    }
    return 0;
}
