// The Intel HEX reader: accepted and refused files, the messages and what
// stays of the former file after a refusal.
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "tests/firmware/hex_test_files.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A percent sign in the path shows the name is never taken as a format.
const char kFileName[] = "/home/ada/firmware/100% sure.hex";
const std::string kFormatError = std::string("Incorrect file format of firmware file: ") + kFileName;
constexpr int kFormerCount = 4242;

std::string ChecksumError(int line, const char* found, const char* expected)
{
    return "Incorrect line checksum in the firmware file. Line " + std::to_string(line) +
           ", Found checksum " + found + ", Expected checksum " + expected;
}

// A record of `count` zero data bytes at address 0, with its right checksum.
std::string ZeroDataLine(int count)
{
    char head[16];
    std::snprintf(head, sizeof head, ":%02X000000", count);
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", (256 - count) % 256);
    return head + std::string(2 * count, '0') + checksum;
}

std::string Repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line + "\n";
    return text;
}

const std::string kAddressRecord = ":020000040000FA";

struct ReadCase {
    const char* name;
    std::string text;
    int count;            // records read, or -1 when the file is refused
    std::string message;  // the one message logged when refused
    std::string reason;   // the reason kept for the caller, naming the line
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class HexReaderTest : public ::testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override
    {
        g_hexFileName = kFileName;
        g_hexFileRecordCount = kFormerCount;
    }
    LogCapture log_;
};

TEST_P(HexReaderTest, ReadsOrRefusesWithOneMessage)
{
    const ReadCase& c = GetParam();
    FirmwareNotes notes;
    const bool ok = ReadHexText(c.text, &notes);
    EXPECT_EQ(notes.refusal, c.reason);

    if (c.count >= 0) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(g_hexFileRecordCount, c.count);
        EXPECT_TRUE(log_.Records().empty());
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(g_hexFileRecordCount, kFormerCount);
        ASSERT_EQ(log_.Records().size(), 1u);
        EXPECT_EQ(log_.Records()[0].level, wxLOG_Message);
        EXPECT_EQ(log_.Records()[0].function, "MyFrame::FileOpen");
        EXPECT_EQ(log_.Records()[0].text, c.message);
    }
}

const std::string kValid = HexLines({kAddressRecord, ":020000001028C6", ":00000001FF"});

const char kNotARecord[] = " is not a record: a field is not hexadecimal or the line ends too soon";

INSTANTIATE_TEST_SUITE_P(
    Files, HexReaderTest,
    ::testing::Values(
        ReadCase{"Empty", "", 0, "", ""},
        ReadCase{"NewlineEnds", kValid, 3, "", ""},
        ReadCase{"CrLfEnds", kAddressRecord + "\r\n:020000001028C6\r\n:00000001FF\r\n", 3, "", ""},
        ReadCase{"NoFinalNewline", kAddressRecord + "\n:00000001FF", 2, "", ""},
        ReadCase{"LowerCaseDigits", ":0400100001ab02cd71\n", 1, "", ""},
        ReadCase{"EndOfFileChecksumNotTested", ":00000001FE\n", 1, "", ""},
        // The bootloader starts the firmware at the end-of-file line: a record
        // after it is refused, whatever it is, once its own line is valid.
        ReadCase{"LinesAfterEndOfFileTested", ":00000001FF\n:020000040000FB\n", -1,
                 ChecksumError(2, "fb", "fa"), ""},
        ReadCase{"AddressRecordAfterTheEnd", ":00000001FF\n" + kAddressRecord + "\n", -1, kFormatError,
                 "line 2 follows the end: the file goes on after its end-of-file record at line 1"},
        ReadCase{"DataAtZeroAfterTheEnd", kValid + ":020000001028C6\n", -1, kFormatError,
                 "line 4 follows the end: the file goes on after its end-of-file record at line 3"},
        ReadCase{"DataAt0x100AfterTheEnd", kValid + ":02010000FFFFFF\n", -1, kFormatError,
                 "line 4 follows the end: the file goes on after its end-of-file record at line 3"},
        ReadCase{"EndOfFileInTheMiddle", ":020000001028C6\n:00000001FF\n:02001000FFFFF0\n:00000001FF\n", -1,
                 kFormatError, "line 3 follows the end: the file goes on after its end-of-file record at line 2"},
        // Data must end within the 16-bit addresses; other types carry no
        // memory address.
        ReadCase{"DataEndsAt0xFFFF", ":10FFF000" + std::string(32, '0') + "01\n", 1, "", ""},
        ReadCase{"DataRunsPast0xFFFF", ":10FFF800" + std::string(32, '0') + "F9\n", -1, kFormatError,
                 "line 1 is a record at 0xFFF8 of 16 bytes, which runs past 0xFFFF"},
        ReadCase{"AddressRecordAt0xFFFF", ":02FFFF040000FC\n", 1, "", ""},
        // Blank lines after the end-of-file record say nothing; anywhere else
        // a blank line is no record.
        ReadCase{"BlankLinesAfterTheEnd", kValid + "\n \r\n\t\n", 3, "", ""},
        ReadCase{"BlankLineBeforeTheEnd", kAddressRecord + "\n\r\n:00000001FF\n", -1, kFormatError,
                 "line 2 is blank"},
        // A NUL byte ends the text of a line, not the line; such a line is
        // not blank.
        ReadCase{"NulLineAfterTheEnd", kValid + std::string("\0\0\n", 3), -1, kFormatError,
                 "line 4 does not begin with \":\""},
        ReadCase{"RecordAfterABlankLineAfterTheEnd", kValid + "\n\n" + kAddressRecord + "\n", -1, kFormatError,
                 "line 4 is blank"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF" + kValid, -1, kFormatError, "line 1 does not begin with \":\""},
        ReadCase{"LeadingBlank", " " + kValid, -1, kFormatError, "line 1 does not begin with \":\""},
        ReadCase{"WrongChecksumLine1", ":020000001028C7\n:00000001FF\n", -1,
                 ChecksumError(1, "c7", "c6"), ""},
        ReadCase{"WrongChecksumLine5", Repeated(kAddressRecord, 4) + ":01000000C23C\n", -1,
                 ChecksumError(5, "3c", "3d"), ""},
        // 98 characters and the newline fill one read; the 99th character
        // pushes the newline into a read of its own.
        ReadCase{"TrailingBlanksTo98", kAddressRecord + std::string(83, ' ') + "\n:00000001FF\n", 2, "", ""},
        ReadCase{"TrailingBlanksTo99", kAddressRecord + std::string(84, ' ') + "\n:00000001FF\n", -1,
                 kFormatError, "line 1 is longer than 98 characters"},
        ReadCase{"FortyDataBytes", ZeroDataLine(40) + "\n", 1, "", ""},
        ReadCase{"FortyOneDataBytes", ZeroDataLine(41) + "\n", -1, kFormatError, "line 1 holds more than 40 data bytes"},
        ReadCase{"SixThousandRecords", Repeated(kAddressRecord, 6000), 6000, "", ""},
        ReadCase{"SixThousandAndOneRecords", Repeated(kAddressRecord, 6001), -1, kFormatError,
                 "line 6001 is a record past the 6000 a file may hold"},
        // Address records whose base is not zero would move what follows
        // beyond the 16-bit addresses the records carry; a base of zero is
        // what most tools write at the start.
        ReadCase{"LinearBaseNotZero", kAddressRecord + "\n:020000040030CA\n", -1, kFormatError,
                 "line 2 is an extended address record (type 04) with base 0x0030: the file is built for a larger "
                 "address space, and the data after it would be written at the wrong addresses"},
        ReadCase{"SegmentBaseNotZero", ":020000021000EC\n", -1, kFormatError,
                 "line 1 is an extended address record (type 02) with base 0x1000: the file is built for a larger "
                 "address space, and the data after it would be written at the wrong addresses"},
        ReadCase{"SegmentBaseZero", ":020000020000FC\n", 1, "", ""},
        // Fields that sscanf's "%x" would half read, or not read at all.
        ReadCase{"ByteCountNotHex", ":0G0000040000FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"ByteCountBlank", ": 20000040000FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"AddressWithSign", ":02+000040000FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"AddressWithPrefix", ":020x00040000FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"TypeNotHex", ":0200000Z0000FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"DataNotHex", ":0200000400X0FA\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"ChecksumNotHex", ":020000040000F-\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        // Lines shorter than their byte count requires.
        ReadCase{"ColonOnly", ":\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"CutInAddress", kAddressRecord + "\n:0200\n", -1, kFormatError, std::string("line 2") + kNotARecord},
        ReadCase{"CutInData", ":10000000AABB\n", -1, kFormatError, std::string("line 1") + kNotARecord},
        ReadCase{"CutInChecksum", ":020000040000F\r\n", -1, kFormatError, std::string("line 1") + kNotARecord}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(HexReader, StoresTheFieldsOfEachRecordInFileOrder)
{
    ASSERT_TRUE(ReadHexText(":0400100001ab02cd71\r\n:00000001FF\r\n"));
    ASSERT_EQ(g_hexFileRecordCount, 2);
    const HexRecord& data = g_hexFileRecords[0];
    EXPECT_EQ(data.byteCount, 4);
    EXPECT_EQ(data.address, 0x0010);
    EXPECT_EQ(data.recordType, 0);
    EXPECT_EQ(data.data[0], 0x01);
    EXPECT_EQ(data.data[1], 0xAB);
    EXPECT_EQ(data.data[2], 0x02);
    EXPECT_EQ(data.data[3], 0xCD);
    EXPECT_EQ(data.checksum, 0x71);
    EXPECT_EQ(g_hexFileRecords[1].recordType, 1);
    EXPECT_EQ(g_hexFileRecords[1].checksum, 0xFF);
}

TEST(HexReader, LeavesNoDataOfAnEarlierFileInARecord)
{
    // A type 0x55 line shows its first data slot whatever its byte count, so
    // a slot the new record does not fill must not show the old file's byte.
    ASSERT_TRUE(ReadHexText(":0100205541" "49\n"));
    ASSERT_TRUE(ReadHexText(":00003055" "7B\n"));
    char line[kHexLineBufferSize];
    FormatHexRecord(g_hexFileRecords[0], line);
    EXPECT_STREQ(line, ":00003055");
}

TEST(HexReader, RefusesAFileThatCannotBeReadToItsEnd)
{
    g_hexFileName = kFileName;
    g_hexFileRecordCount = kFormerCount;
    LogCapture log;
    // Opening a folder succeeds; every read of it fails.
    FILE* folder = std::fopen(QB_FIRMWARE_FIXTURES, "r");
    ASSERT_NE(folder, nullptr);
    FirmwareNotes notes;
    EXPECT_FALSE(ReadHexFile(folder, &notes));
    std::fclose(folder);
    EXPECT_EQ(g_hexFileRecordCount, kFormerCount);
    ASSERT_EQ(log.Texts(wxLOG_Message).size(), 1u);
    EXPECT_EQ(log.Texts(wxLOG_Message)[0], kFormatError);
    EXPECT_EQ(notes.refusal, "the file cannot be read to its end");
}

TEST(HexReader, ParseHexFieldTakesExactlyItsDigits)
{
    struct Case {
        int digits;
        const char* text;
        int value;
    };
    const Case cases[] = {
        {2, "1F", 0x1F},   {2, "aB", 0xAB},    {4, "ffff", 0xFFFF}, {4, "0123", 0x0123},
        {2, "10FF", 0x10}, {2, "G0", -1},      {2, "0G", -1},       {2, " 1", -1},
        {2, "+1", -1},     {4, "0x12", -1},    {2, "1", -1},        {2, "", -1},
        {4, "12\n4", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHexField(c.digits, c.text), c.value) << c.digits << " digits of \"" << c.text << "\"";
}

TEST(HexReader, HexRecordChecksumIsTheIntelChecksum)
{
    HexRecord endOfFile{};
    endOfFile.recordType = HexRecordType::EndOfFile;
    EXPECT_EQ(HexRecordChecksum(endOfFile), 0xFF);

    HexRecord address{};
    address.byteCount = 2;
    address.recordType = HexRecordType::ExtendedLinearAddress;
    EXPECT_EQ(HexRecordChecksum(address), 0xFA);

    // 10 00 10 00 and 0x00..0x0F sum to 0x98; a sum of 0 mod 256 gives 0.
    HexRecord row{};
    row.byteCount = 16;
    row.address = 0x0010;
    for (int k = 0; k < 16; ++k)
        row.data[k] = static_cast<int16_t>(k);
    EXPECT_EQ(HexRecordChecksum(row), 0x100 - 0x98);
    row.data[0] = 0x68;
    EXPECT_EQ(HexRecordChecksum(row), 0);
}

}  // namespace
