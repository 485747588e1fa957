// The image preparation: the start bytes, the boot area, the records dropped,
// the program checksum, the refusals, and the text form of a record.
//
// The expected lines and checksums were worked out apart from this code, by
// the reference computation beside the fixtures (expected_values.py).
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"
#include "tests/firmware/hex_test_files.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A device type of our own: a boot area of 2 rows at 0x0800, and start bytes
// that are easy to spot in a line.
const uint8_t kBootStart[2] = {0x08, 0x00};
const uint8_t kStartBytes[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

const std::string kFirst = ":10000000101112131415161718191A1B1C1D1E1F78";
const std::string kFirstPrepared = ":10000000A1A2A3A4A5A6A7A818191A1B1C1D1E1FF0";
const std::string kFillerRow0 = ":10080000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF8";
// The last row carries the first record's own bytes 0 to 7 as its bytes 8 to 15.
const std::string kFillerRow1 = ":10081000FFFFFFFFFFFFFFFF101112131415161744";
const std::string kEndOfFile = ":00000001FF";

struct PrepareCase {
    const char* name;
    Lines in;
    int bootLines;
    Lines prepared;
    uint16_t checksum;
};

void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, BuildsTheImage)
{
    const PrepareCase& c = GetParam();
    ASSERT_TRUE(ReadHexText(HexLines(c.in)));
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart,
                                     static_cast<uint8_t>(c.bootLines), kStartBytes));
    EXPECT_EQ(PreparedLines(), c.prepared);
    EXPECT_EQ(g_firmwareImage.programChecksum, c.checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrepareTest,
    ::testing::Values(
        PrepareCase{"NoRecords", {}, 2, {}, 0x2209},
        // Address record, data from 0 up, a record the checksum leaves out,
        // the configuration word, end of file: the boot area goes in before
        // the first record above its start, the configuration word never.
        PrepareCase{"UsualOrder",
                    {":020000040000FA", kFirst, ":040010008A01FF3F23", ":023E000011228D",
                     ":02400E00323F3F", kEndOfFile},
                    2,
                    {":020000040000FA", kFirstPrepared, ":040010008A01FF3F23", kFillerRow0,
                     kFillerRow1, ":023E000011228D", kEndOfFile},
                    0xAA8F},
        PrepareCase{"BootRowsFromTheFile",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":10081000404142434445464748494A4B4C4D4E4F60", ":020820000102D3", kEndOfFile},
                    2,
                    {kFirstPrepared, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":100810004041424344454647101112131415161720", ":020820000102D3", kEndOfFile},
                    0xEB06},
        PrepareCase{"FirstRecordAtBootStartPlus8Dropped",
                    {kFirst, ":020808000102EB", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905},
        PrepareCase{"BootStartPlus8AboveTheOnlyRowKept",
                    {kFirst, ":020808000102EB", kEndOfFile},
                    1,
                    {kFirstPrepared, ":10080000FFFFFFFFFFFFFFFF101112131415161754", ":020808000102EB",
                     kEndOfFile},
                    0xEB06},
        // A last row shorter than the saved bytes' place grows to 16 bytes.
        PrepareCase{"ShortLastBootRowGrowsToCarryTheSavedBytes",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70", ":04081000AABBCCDDD6", kEndOfFile},
                    2,
                    {kFirstPrepared, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":10081000AABBCCDDFFFFFFFF101112131415161732", kEndOfFile},
                    0x2905},
        PrepareCase{"InsideTheLastRowKept",
                    {kFirst, ":020818000102DB", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, ":020818000102DB", kEndOfFile},
                    0xEB06},
        PrepareCase{"SecondDataRecordAtZeroUnchanged",
                    {kFirst, ":0400000005060708E2", kEndOfFile},
                    2,
                    {kFirstPrepared, ":0400000005060708E2", kFillerRow0, kFillerRow1, kEndOfFile},
                    0xB711},
        PrepareCase{"EndOfFileSentWithChecksumFF",
                    {kFirst, ":00000001FE"},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905},
        PrepareCase{"NoEndOfFileNoBootArea",
                    {kFirst, ":020010000102EB"},
                    2,
                    {kFirstPrepared, ":020010000102EB"},
                    0xEB06},
        PrepareCase{"AddressRecordAdds0xC000", {":020000040000FA"}, 2, {":020000040000FA"}, 0xE209},
        PrepareCase{"NoBootAreaDropsNothing",
                    {kFirst, ":020800000102F3", kEndOfFile},
                    0,
                    {kFirstPrepared, ":020800000102F3", kEndOfFile},
                    0xEB06},
        // The bytes the file never supplied are erased flash, 0xFF.
        PrepareCase{"BootAreaBeforeTheFirstRecordAtZero",
                    {":020900000102F2", kFirst, kEndOfFile},
                    2,
                    {kFillerRow0, ":10081000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE8", ":020900000102F2",
                     kFirstPrepared, kEndOfFile},
                    0xEB06},
        // An assembler's goto at 0 then org 4: the first record grows to all
        // 8 start bytes, and the 2 bytes it had go to the boot area.
        PrepareCase{"ShortFirstRecordCarriesAllStartBytes",
                    {":020000001028C6", ":02000800A00056", kEndOfFile},
                    2,
                    {":08000000A1A2A3A4A5A6A7A8D4", ":02000800A00056", kFillerRow0,
                     ":10081000FFFFFFFFFFFFFFFF1028FFFFFFFFFFFFAE", kEndOfFile},
                    0x7939},
        // Passed through like any record; its odd byte count reads the
        // missing second byte as 0xFF.
        PrepareCase{"Type55", {":010020554149", ":000030557B"}, 0, {":01002055A", ":00003055"}, 0x214A}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

TEST(PrepareFirmwareImage, KeepsTheWordSumOfEachCountedRecord)
{
    ASSERT_TRUE(ReadHexText(HexLines({":040010008A01FF3F23", ":023E000011228D", kEndOfFile})));
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 0, kStartBytes));
    ASSERT_EQ(g_firmwareImage.recordCount, 3);
    EXPECT_EQ(g_firmwareImage.records[0].programSum, 0xC18A - 0x10000);  // low 16 bits, sign-extended
    EXPECT_EQ(g_firmwareImage.records[1].programSum, 0);                 // at 0x3E00
    EXPECT_EQ(g_firmwareImage.records[2].programSum, 0);                 // end of file
}

TEST(HexRecordProgramSum, AddsWordsWithBits14And15SetAndSkipsErasedWords)
{
    struct Case {
        std::vector<int> data;
        int sum;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x8A, 0x01, 0xFF, 0x3F}, 0xC18A},
        {{0x00, 0x00}, 0xC000},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {{0x01, 0x02, 0x03}, 0xC201 + 0xFF03},  // the missing high byte reads 0xFF
        {{0xFF}, 0},
    };
    for (const Case& c : cases) {
        HexRecord record{};
        record.byteCount = static_cast<int16_t>(c.data.size());
        for (size_t k = 0; k < c.data.size(); ++k)
            record.data[k] = static_cast<int16_t>(c.data[k]);
        record.data[c.data.size()] = 0x12;  // beyond the data: never read
        EXPECT_EQ(HexRecordProgramSum(record), c.sum) << c.data.size() << " bytes";
    }
}

TEST(FormatHexRecord, WritesUpperCaseDigitsAndNoLineEnd)
{
    HexRecord full{};
    full.byteCount = 40;
    full.address = 0xABCD;
    for (int k = 0; k < 40; ++k)
        full.data[k] = static_cast<int16_t>(0xF0 + k % 16);
    full.checksum = 0x0C;
    char line[kHexLineBufferSize];
    FormatHexRecord(full, line);
    std::string expected = ":28ABCD00";
    for (int k = 0; k < 40; ++k)
        expected += std::string("F") + "0123456789ABCDEF"[k % 16];
    EXPECT_EQ(line, expected + "0C");
    EXPECT_EQ(std::string(line).size(), 91u);

    HexRecord endOfFile{};
    endOfFile.recordType = 1;
    endOfFile.checksum = 0xFF;
    FormatHexRecord(endOfFile, line);
    EXPECT_STREQ(line, ":00000001FF");

    HexRecord text{};
    text.byteCount = 3;
    text.address = 0x1234;
    text.recordType = 0x55;
    text.data[0] = 'Q';
    text.data[1] = 'B';
    text.checksum = 0x99;
    FormatHexRecord(text, line);
    EXPECT_STREQ(line, ":03123455Q");
    text.data[0] = 0;
    FormatHexRecord(text, line);
    EXPECT_STREQ(line, ":03123455");
}

// The image a refusal must leave alone, with a file name to report.
class PrepareRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_hexFileName = "/tmp/refused.hex";
        ASSERT_TRUE(ReadHexText(HexLines({kFirst, kEndOfFile})));
        ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 2, kStartBytes));
        former_ = PreparedLines();
        formerChecksum_ = g_firmwareImage.programChecksum;
    }

    void ExpectRefusedWithFormerImageKept(bool prepared)
    {
        EXPECT_FALSE(prepared);
        EXPECT_EQ(PreparedLines(), former_);
        EXPECT_EQ(g_firmwareImage.programChecksum, formerChecksum_);
        ASSERT_EQ(log_.Records().size(), 1u);
        EXPECT_EQ(log_.Records()[0].level, wxLOG_Message);
        EXPECT_EQ(log_.Records()[0].function, "MyFrame::FileOpen");
        EXPECT_EQ(log_.Records()[0].text, "Incorrect file format of firmware file: /tmp/refused.hex");
    }

    LogCapture log_;
    Lines former_;
    uint16_t formerChecksum_ = 0;
};

TEST_F(PrepareRefusalTest, BootAreaMustEndAt0xFFFF)
{
    struct Case {
        uint8_t start[2];
        uint8_t lines;
        bool fits;
    };
    const Case cases[] = {
        {{0xFF, 0xF0}, 1, true},  {{0xFF, 0x80}, 8, true},  {{0xF0, 0x10}, 255, true},
        {{0xFF, 0xFF}, 0, true},  {{0xFF, 0xF0}, 2, false}, {{0xFF, 0xFF}, 1, false},
        {{0xF0, 0x20}, 255, false},
    };
    for (const Case& c : cases) {
        // Records below the boot area, so a boot area that fits is never sent.
        ASSERT_TRUE(ReadHexText(HexLines({":020010000102EB"})));
        log_.Clear();
        const bool prepared = PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, c.start, c.lines,
                                                   kStartBytes);
        if (c.fits) {
            EXPECT_TRUE(prepared) << int(c.start[0]) << " " << int(c.start[1]) << " " << int(c.lines);
            EXPECT_TRUE(log_.Records().empty());
            SetUp();
        } else {
            ExpectRefusedWithFormerImageKept(prepared);
        }
    }
}

TEST_F(PrepareRefusalTest, ImageMustFitItsStorage)
{
    // 5999 records kept as they are and the end-of-file record: 6000 without
    // a boot area, 6002 with one of 2 rows.
    std::vector<HexRecord> records(kMaxHexRecords);
    for (int i = 0; i < kMaxHexRecords - 1; ++i) {
        records[i].byteCount = 2;
        records[i].address = 0x0010;
        records[i].data[0] = 0x01;
        records[i].data[1] = 0x02;
        records[i].checksum = static_cast<int16_t>(HexRecordChecksum(records[i]));
    }
    records.back().recordType = 1;
    records.back().checksum = 0xFF;

    log_.Clear();
    ExpectRefusedWithFormerImageKept(
        PrepareFirmwareImage(records.data(), kMaxHexRecords, kBootStart, 2, kStartBytes));

    log_.Clear();
    EXPECT_TRUE(PrepareFirmwareImage(records.data(), kMaxHexRecords, kBootStart, 0, kStartBytes));
    EXPECT_EQ(g_firmwareImage.recordCount, kMaxHexRecords);
    EXPECT_TRUE(log_.Records().empty());
}

}  // namespace
