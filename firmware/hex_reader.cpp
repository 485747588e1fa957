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

// Fills `record` from the fields of a line that begins with ":". False when a
// field is not hexadecimal or the byte count does not fit the record.
bool ParseRecordLine(const char* line, HexRecord& record)
{
    const int byteCount = ParseHexField(2, line + 1);
    const int address = byteCount < 0 ? -1 : ParseHexField(4, line + 3);
    const int recordType = address < 0 ? -1 : ParseHexField(2, line + 7);
    if (recordType < 0 || byteCount > kHexRecordDataSlots)
        return false;

    for (int k = 0; k < byteCount; ++k) {
        const int value = ParseHexField(2, line + 9 + 2 * k);
        if (value < 0)
            return false;
        record.data[k] = static_cast<int16_t>(value);
    }
    // Nothing of an earlier file stays in the slots past the data: the type
    // 0x55 line reads the first slot whatever the byte count.
    for (int k = byteCount; k < kHexRecordDataSlots; ++k)
        record.data[k] = 0;

    const int checksum = ParseHexField(2, line + 9 + 2 * byteCount);
    if (checksum < 0)
        return false;

    record.byteCount = static_cast<int16_t>(byteCount);
    record.address = address;
    record.recordType = static_cast<int16_t>(recordType);
    record.checksum = static_cast<int16_t>(checksum);
    return true;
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

void ReportHexFileFormatError()
{
    LogMessageIn("MyFrame::FileOpen",
                 wxString::Format("Incorrect file format of firmware file: %s", g_hexFileName));
}

int HexRecordChecksum(const HexRecord& record)
{
    int sum = record.byteCount + ((record.address >> 8) & 0xFF) + (record.address & 0xFF) +
              record.recordType;
    for (int k = 0; k < record.byteCount; ++k)
        sum += record.data[k] & 0xFF;
    return (256 - sum % 256) % 256;
}

bool ReadHexFile(FILE* file)
{
    char line[kLineBufferSize];
    int accepted = 0;

    while (std::fgets(line, sizeof line, file)) {
        if (line[0] != ':' || accepted == kMaxHexRecords) {
            ReportHexFileFormatError();
            return false;
        }
        if (char* newline = std::strchr(line, '\n'))
            *newline = '\0';

        HexRecord& record = g_hexFileRecords[accepted];
        if (!ParseRecordLine(line, record)) {
            ReportHexFileFormatError();
            return false;
        }

        // The end-of-file record's checksum is not tested: the image always
        // sends that record with the checksum FF, whatever the file says.
        const int expected = HexRecordChecksum(record);
        if (record.recordType != 1 && record.checksum != expected) {
            LogMessageIn("MyFrame::FileOpen",
                         wxString::Format("Incorrect line checksum in the firmware file. Line %d, "
                                          "Found checksum %x, Expected checksum %x",
                                          accepted + 1, record.checksum, expected));
            return false;
        }
        ++accepted;
    }

    // fgets gives null at the end of the file and on a read error alike; a
    // file that could not be read to its end is not a firmware image.
    if (std::ferror(file)) {
        ReportHexFileFormatError();
        return false;
    }
    g_hexFileRecordCount = accepted;
    return true;
}
