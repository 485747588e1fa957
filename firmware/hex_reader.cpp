// The Intel HEX reader: lines of at most 99 characters read with the C
// library, fields taken at their fixed positions and decoded by table.
#include "firmware/hex_reader.h"

#include "app/log_in.h"
#include "app/state.h"

#include <wx/string.h>

#include <array>
#include <cstring>

namespace {

// One read takes at most 99 characters, its newline included; the rest of a
// longer line comes back as a line of its own and is refused for lacking ":".
constexpr int kLineBufferSize = 100;

// The records carry 16-bit addresses; a data record must end within them.
constexpr int kAddressSpaceEnd = 0x10000;

constexpr std::array<int8_t, 256> MakeHexDigitValues()
{
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = -1;
    for (int c = '0'; c <= '9'; ++c)
        values[c] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        values[c] = static_cast<int8_t>(c - 'A' + 10);
        values[c - 'A' + 'a'] = static_cast<int8_t>(c - 'A' + 10);
    }
    return values;
}

// Value of every character as a hexadecimal digit, -1 for all others. Unlike
// sscanf's "%x" it takes no blank, sign or "0x" prefix, so a field reads
// either as exactly its digits or not at all.
constexpr std::array<int8_t, 256> kHexDigitValues = MakeHexDigitValues();

// Fills `record` from the fields of a line that begins with ":". Returns
// why the line is not a record, or null when it is one.
const char* ParseRecordLine(const char* line, HexRecord& record)
{
    const char* const kNotARecord = "is not a record: a field is not hexadecimal or the line ends too soon";
    const int byteCount = ParseHexField(2, line + 1);
    const int address = byteCount < 0 ? -1 : ParseHexField(4, line + 3);
    const int recordType = address < 0 ? -1 : ParseHexField(2, line + 7);
    if (recordType < 0)
        return kNotARecord;
    if (byteCount > kHexRecordDataSlots)
        return "holds more than 40 data bytes";

    for (int k = 0; k < byteCount; ++k) {
        const int value = ParseHexField(2, line + 9 + 2 * k);
        if (value < 0)
            return kNotARecord;
        record.data[k] = static_cast<int16_t>(value);
    }
    // Nothing of an earlier file stays in the slots past the data: the type
    // 0x55 line reads the first slot whatever the byte count.
    for (int k = byteCount; k < kHexRecordDataSlots; ++k)
        record.data[k] = 0;

    const int checksum = ParseHexField(2, line + 9 + 2 * byteCount);
    if (checksum < 0)
        return kNotARecord;

    record.byteCount = static_cast<int16_t>(byteCount);
    record.address = address;
    record.recordType = static_cast<int16_t>(recordType);
    record.checksum = static_cast<int16_t>(checksum);
    return nullptr;
}

// Reads the next line as fgets does, and gives the number of characters
// read: a NUL byte in the file would end the text early, so the end is found
// by the terminator fgets writes after the characters, in a buffer preset
// without any. 0 at the end of the file or on a read error.
size_t ReadLine(char (&line)[kLineBufferSize], FILE* file)
{
    std::memset(line, 1, sizeof line);
    if (!std::fgets(line, sizeof line, file))
        return 0;
    // fgets stops after the first newline, so one found ends the line.
    if (const void* newline = std::memchr(line, '\n', sizeof line))
        return static_cast<const char*>(newline) - line + 1;
    size_t length = sizeof line - 1;
    while (line[length] != '\0')
        --length;
    return length;
}

// Whether the line holds nothing but blanks and its line end.
bool IsBlankLine(const char* line, size_t length)
{
    return std::strspn(line, " \t\r\n") == length;
}

// Whether the record moves the addresses of the records after it: a segment
// (02) or linear (04) address record whose base is not zero. The reader keeps
// the 16-bit address of each line, so data after such a record would be sent
// to the wrong, low addresses.
bool SetsAnAddressBase(const HexRecord& record)
{
    if (record.recordType != HexRecordType::ExtendedSegmentAddress &&
        record.recordType != HexRecordType::ExtendedLinearAddress)
        return false;
    for (int k = 0; k < record.byteCount; ++k)
        if (record.data[k] != 0)
            return true;
    return false;
}

wxString AddressBaseReason(const HexRecord& record)
{
    wxString base;
    for (int k = 0; k < record.byteCount; ++k)
        base += wxString::Format("%02X", record.data[k]);
    return wxString::Format("is an extended address record (type %02X) with base 0x%s: the file is built for a "
                            "larger address space, and the data after it would be written at the wrong addresses",
                            record.recordType, base);
}

}  // namespace

int ParseHexField(int digits, const char* text)
{
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = kHexDigitValues[static_cast<unsigned char>(text[i])];
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void ReportHexFileFormatError(const wxString& reason, FirmwareNotes* notes)
{
    LogMessageIn("MyFrame::FileOpen", wxString::Format("Incorrect file format of firmware file: %s", g_hexFileName),
                 MessageKind::Error);
    if (notes)
        notes->refusal = reason;
}

int HexRecordChecksum(const HexRecord& record)
{
    int sum = record.byteCount + ((record.address >> 8) & 0xFF) + (record.address & 0xFF) +
              record.recordType;
    for (int k = 0; k < record.byteCount; ++k)
        sum += record.data[k] & 0xFF;
    return (256 - sum % 256) % 256;
}

bool ReadHexFile(FILE* file, FirmwareNotes* notes)
{
    char line[kLineBufferSize];
    int accepted = 0;
    int lineNumber = 0;
    bool lineEnded = true;     // the last read ended its line, so the next one starts a new line
    int endOfFileLine = 0;       // the line of the end-of-file record, once met
    int firstTrailingBlank = 0;  // a blank line after the end-of-file record, if any yet

    auto refuse = [&](const wxString& reason) {
        ReportHexFileFormatError(wxString::Format("line %d ", lineNumber) + reason, notes);
        return false;
    };

    while (const size_t length = ReadLine(line, file)) {
        if (!lineEnded)
            return refuse("is longer than 98 characters");
        ++lineNumber;
        lineEnded = line[length - 1] == '\n';
        const bool blank = IsBlankLine(line, length);

        // Editors and tools often leave an empty line after the end of the
        // file; it says nothing, unless a record comes after it.
        if (endOfFileLine != 0 && blank) {
            if (firstTrailingBlank == 0)
                firstTrailingBlank = lineNumber;
            continue;
        }
        if (firstTrailingBlank != 0) {
            lineNumber = firstTrailingBlank;
            return refuse("is blank");
        }
        if (line[0] != ':')
            return refuse(blank ? "is blank" : "does not begin with \":\"");
        if (accepted == kMaxHexRecords)
            return refuse("is a record past the 6000 a file may hold");
        if (char* newline = std::strchr(line, '\n'))
            *newline = '\0';

        HexRecord& record = g_hexFileRecords[accepted];
        if (const char* reason = ParseRecordLine(line, record))
            return refuse(reason);

        // The end-of-file record's checksum is not tested: the image always
        // sends that record with the checksum FF, whatever the file says.
        const int expected = HexRecordChecksum(record);
        if (record.recordType != HexRecordType::EndOfFile && record.checksum != expected) {
            LogMessageIn("MyFrame::FileOpen",
                         wxString::Format("Incorrect line checksum in the firmware file. Line %d, "
                                          "Found checksum %x, Expected checksum %x",
                                          lineNumber, record.checksum, expected),
                         MessageKind::Error);
            return false;
        }
        if (SetsAnAddressBase(record))
            return refuse(AddressBaseReason(record));
        // The bootloader starts the new firmware at the end-of-file line, so
        // a record after it would reach a device that no longer listens, and
        // one at 0 to 7 would undo the start bytes already sent.
        if (endOfFileLine != 0)
            return refuse(wxString::Format("follows the end: the file goes on after its end-of-file record at "
                                           "line %d",
                                           endOfFileLine));
        if (record.recordType == HexRecordType::Data && record.address + record.byteCount > kAddressSpaceEnd)
            return refuse(wxString::Format("is a record at 0x%04X of %d bytes, which runs past 0xFFFF",
                                           record.address, record.byteCount));
        if (record.recordType == HexRecordType::EndOfFile)
            endOfFileLine = lineNumber;
        ++accepted;
    }

    // fgets gives null at the end of the file and on a read error alike; a
    // file that could not be read to its end is not a firmware image.
    if (std::ferror(file)) {
        ReportHexFileFormatError("the file cannot be read to its end", notes);
        return false;
    }
    g_hexFileRecordCount = accepted;
    return true;
}
