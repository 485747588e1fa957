// The image preparation: the start bytes, the boot area, the records dropped,
// the program checksum, the refusals, and the text form of a record.
//
// The expected lines and checksums were worked out apart from this code, by
// the reference computation beside the fixtures (expected_values.py).
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/firmware_notes.h"
#include "firmware/hex_reader.h"
#include "tests/firmware/hex_test_files.h"
#include "tests/support/prepared_lines.h"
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

// The firmware's first record: a GOTO (28 10) and then code.
const std::string kFirst = ":10000000102812131415161718191A1B1C1D1E1F61";
const std::string kFirstPrepared = ":10000000A1A2A3A4A5A6A7A818191A1B1C1D1E1FF0";
const std::string kFillerRow0 = ":10080000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF8";
// The last row carries the first record's own bytes 0 to 7 as its bytes 8 to 15.
const std::string kFillerRow1 = ":10081000FFFFFFFFFFFFFFFF10281213141516172D";
const std::string kEndOfFile = ":00000001FF";

// The file's bytes in the boot area, and how many of them reach the device
// as the file has them and how many do not, counted exactly.
std::string BootAreaWarning(const char* bytes, const char* from, const char* to, const char* how,
                            const char* area = "0x0800 to 0x081F")
{
    return std::string("the firmware has ") + bytes + " at " + from + " to " + to +
           ", in the boot area that is sent for this device's bootloader: " + how + "; build the firmware to leave " +
           area + " free, or choose the device type it was built for";
}
const char kReplaced8[] = "8 replaced by the firmware's first bytes";

std::string RegionWarning(const char* from, const char* to)
{
    return std::string("the firmware uses ") + from + " to " + to +
           ", where the bootloader of this device lives; that part is not sent: this firmware needs a device without "
           "a bootloader, or a build that leaves the top 512 bytes free";
}
const std::string kNoGoto =
    "the firmware's first four words hold no GOTO: moved into the boot row, they will not reach the rest of the "
    "firmware; build it to begin with a GOTO to its start code, or choose the device type it was built for";

// Code at 0x3E20 to 0x3FFF, in the bootloader's region, in rows of 16.
const std::string kCodeAt3E20 = ":103E2000303132333435363738393A3B3C3D3E3F1A";
const std::string kCodeAt3FE0 = ":103FE000404142434445464748494A4B4C4D4E4F59";
const std::string kCodeAt3FF0 = ":103FF000505152535455565758595A5B5C5D5E5F49";

struct PrepareCase {
    const char* name;
    Lines in;
    int bootLines;
    Lines prepared;         // empty when refused
    uint16_t checksum;
    Lines warnings;
    std::string refusal;    // the reason kept for the caller; empty when accepted
    int bootStart = 0x0800;
};

void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, BuildsTheImageOrRefusesTheFile)
{
    const PrepareCase& c = GetParam();
    g_hexFileName = "/tmp/layout.hex";
    ASSERT_TRUE(ReadHexText(HexLines({kFirst, kEndOfFile})));
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 2, kStartBytes));
    const Lines former = PreparedLines();

    ASSERT_TRUE(ReadHexText(HexLines(c.in)));
    LogCapture log;
    FirmwareNotes notes;
    const uint8_t bootStart[2] = {static_cast<uint8_t>(c.bootStart >> 8), static_cast<uint8_t>(c.bootStart)};
    const bool prepared = PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, bootStart,
                                               static_cast<uint8_t>(c.bootLines), kStartBytes, &notes);
    EXPECT_EQ(notes.refusal, c.refusal);
    if (!c.refusal.empty()) {
        EXPECT_FALSE(prepared);
        EXPECT_EQ(PreparedLines(), former);
        EXPECT_EQ(log.Texts(wxLOG_Message),
                  Lines{"Incorrect file format of firmware file: /tmp/layout.hex"});
        return;
    }
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(log.Records().empty()) << "the Open command logs the warnings";
    EXPECT_EQ(PreparedLines(), c.prepared);
    EXPECT_EQ(g_firmwareImage.programChecksum, c.checksum);
    EXPECT_EQ(Lines(notes.warnings.begin(), notes.warnings.end()), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrepareTest,
    ::testing::Values(
        // Address record, data from 0 up, the configuration word, end of
        // file: the boot area goes in before the first record above its
        // start, the configuration word never.
        PrepareCase{"UsualOrder",
                    {":020000040000FA", kFirst, ":040010008A01FF3F23", ":02400E00323F3F", kEndOfFile},
                    2,
                    {":020000040000FA", kFirstPrepared, ":040010008A01FF3F23", kFillerRow0, kFillerRow1, kEndOfFile},
                    0xAA8F, {}, ""},
        // The bootloader's region, from 0x3E00 to the end of program memory,
        // gets the boot rows and nothing else, wherever the boot area lies.
        PrepareCase{"RecordInTheBootloaderRegion",
                    {kFirst, ":023E000011228D", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905, {RegionWarning("0x3E00", "0x3E01")}, ""},
        PrepareCase{"CodeAtTheTopWithOneBootRow",
                    {kFirst, kCodeAt3E20, kCodeAt3FE0, kCodeAt3FF0, kEndOfFile},
                    1,
                    {kFirstPrepared, ":103FF0005051525354555657102812131415161772", kEndOfFile},
                    0x2905,
                    {BootAreaWarning("16 bytes", "0x3FF0", "0x3FFF",
                                     "8 of them sent as the file has them, 8 replaced by the firmware's first bytes",
                                     "0x3FF0 to 0x3FFF"),
                     RegionWarning("0x3E20", "0x3FEF")},
                    "", 0x3FF0},
        PrepareCase{"CodeAtTheTopWithTwoBootRows",
                    {kFirst, kCodeAt3E20, kCodeAt3FE0, kCodeAt3FF0, kEndOfFile},
                    2,
                    {kFirstPrepared, kCodeAt3FE0, ":103FF0005051525354555657102812131415161772", kEndOfFile},
                    0x2905,
                    {BootAreaWarning("32 bytes", "0x3FE0", "0x3FFF",
                                     "24 of them sent as the file has them, 8 replaced by the firmware's first bytes",
                                     "0x3FE0 to 0x3FFF"),
                     RegionWarning("0x3E20", "0x3E2F")},
                    "", 0x3FE0},
        PrepareCase{"CodeAtTheTopWithTheBootAreaBelowTheRegion",
                    {kFirst, kCodeAt3E20, kCodeAt3FE0, kCodeAt3FF0, kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905, {RegionWarning("0x3E20", "0x3FFF")}, ""},
        // Only the part below the region is sent, and only it counts.
        PrepareCase{"RunsIntoTheBootloaderRegion",
                    {kFirst, ":103DF800707172737475767778797A7B7C7D7E7F43", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, ":083DF800707172737475767727", kEndOfFile},
                    0xFAD1, {RegionWarning("0x3E00", "0x3E07")}, ""},
        // ID locations, the configuration words and EEPROM data are no
        // program memory: none is sent, and each kind but the configuration
        // word, which the device keeps as a matter of course, is warned of.
        PrepareCase{"RecordsAboveProgramMemory",
                    {kFirst, ":0440000001000200B9", ":02400E00323F3F", ":02401000FF3F70",
                     ":0C420000000102030405060708090A0B70", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905,
                    {"ID locations (4 bytes at 0x4000 to 0x4003) are not written by the bootloader: the device keeps "
                     "the ID it has; write it with a PIC programmer if it matters",
                     "the second configuration word (2 bytes at 0x4010 to 0x4011) is not written by the bootloader: "
                     "the device keeps the configuration it has; set it with a PIC programmer if the firmware needs "
                     "another",
                     "EEPROM data (12 bytes at 0x4200 to 0x420B) is not written by the bootloader: the firmware's "
                     "EEPROM defaults will be missing"},
                    ""},
        // A record that starts in the boot area and runs past it: its part
        // beyond is sent like a record of its own.
        PrepareCase{"RunsPastTheBootAreaFromInsideIt",
                    {kFirst, ":10081800606162636465666768696A6B6C6D6E6F58", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, ":0808200068696A6B6C6D6E6F74", kEndOfFile},
                    0xDAB1, {BootAreaWarning("8 bytes", "0x0818", "0x081F", kReplaced8)}, ""},
        PrepareCase{"RunsPastTheBootAreaFromItsLastRow",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":18081000404142434445464748494A4B4C4D4E4F5051525354555657BC", kEndOfFile},
                    2,
                    {kFirstPrepared, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":100810004041424344454647102812131415161709", ":08082000505152535455565734", kEndOfFile},
                    0x7A51,
                    {BootAreaWarning("32 bytes", "0x0800", "0x081F",
                                     "24 of them sent as the file has them, 8 replaced by the firmware's first bytes")},
                    ""},
        PrepareCase{"BootRowsFromTheFile",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":10081000404142434445464748494A4B4C4D4E4F60", ":020820000102D3", kEndOfFile},
                    2,
                    {kFirstPrepared, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":100810004041424344454647102812131415161709", ":020820000102D3", kEndOfFile},
                    0xEB06,
                    {BootAreaWarning("32 bytes", "0x0800", "0x081F",
                                     "24 of them sent as the file has them, 8 replaced by the firmware's first bytes")},
                    ""},
        PrepareCase{"FirstRecordAtBootStartPlus8Dropped",
                    {kFirst, ":020808000102EB", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905, {BootAreaWarning("2 bytes", "0x0808", "0x0809", "2 dropped")}, ""},
        // Inside the last row, above its first byte, a record would replace
        // the saved bytes on the device.
        PrepareCase{"BootStartPlus8InTheOnlyRowDropped",
                    {kFirst, ":020808000102EB", kEndOfFile},
                    1,
                    {kFirstPrepared, ":10080000FFFFFFFFFFFFFFFF10281213141516173D", kEndOfFile},
                    0x2905, {BootAreaWarning("2 bytes", "0x0808", "0x0809", "2 replaced by the firmware's first bytes",
                                             "0x0800 to 0x080F")},
                    ""},
        PrepareCase{"InsideTheLastRowDropped",
                    {kFirst, ":020818000102DB", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905, {BootAreaWarning("2 bytes", "0x0818", "0x0819", "2 replaced by the firmware's first bytes")},
                    ""},
        // A last row shorter than the saved bytes' place grows to 16 bytes;
        // the file's own bytes in it are sent as they are.
        PrepareCase{"ShortLastBootRowGrowsToCarryTheSavedBytes",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70", ":04081000AABBCCDDD6", kEndOfFile},
                    2,
                    {kFirstPrepared, ":10080000303132333435363738393A3B3C3D3E3F70",
                     ":10081000AABBCCDDFFFFFFFF10281213141516171B", kEndOfFile},
                    0x2905, {BootAreaWarning("20 bytes", "0x0800", "0x0813", "20 of them sent as the file has them")}, ""},
        // A record that starts below the boot area and runs into it: the
        // part inside is taken as the boot area's first row, sent as it is,
        // or dropped once the boot area has gone out.
        PrepareCase{"RunsFromBelowIntoTheBootArea",
                    {kFirst, ":1007F800606162636465666768696A6B6C6D6E6F79", kEndOfFile},
                    2,
                    {kFirstPrepared, ":0807F8006061626364656667DD", ":0808000068696A6B6C6D6E6F94", kFillerRow1,
                     kEndOfFile},
                    0xBA91, {BootAreaWarning("8 bytes", "0x0800", "0x0807", "8 of them sent as the file has them")}, ""},
        PrepareCase{"RunsIntoTheBootAreaAfterItWasSent",
                    {":02400E00323F3F", kFirst, ":1007F800606162636465666768696A6B6C6D6E6F79", kEndOfFile},
                    2,
                    {kFillerRow0, kFillerRow1, kFirstPrepared, ":0807F8006061626364656667DD", kEndOfFile},
                    0xBA91, {BootAreaWarning("8 bytes", "0x0800", "0x0807", "8 dropped")}, ""},
        // Code at the top of memory, over the boot area and not in its rows.
        PrepareCase{"CodeAtTheTopOfMemory",
                    {kFirst, ":1007F800606162636465666768696A6B6C6D6E6F79",
                     ":10080800707172737475767778797A7B7C7D7E7F68", ":080818008081828384858687BC", kEndOfFile},
                    2,
                    {kFirstPrepared, ":0807F8006061626364656667DD", ":0808000068696A6B6C6D6E6F94", kFillerRow1,
                     kEndOfFile},
                    0xBA91,
                    {BootAreaWarning("32 bytes", "0x0800", "0x081F",
                                     "8 of them sent as the file has them, 16 dropped, 8 replaced by the firmware's "
                                     "first bytes")},
                    ""},
        // What is sent at 0 to 7 is the start bytes, whatever records lie
        // there; the firmware's own bytes there, a later record winning, go
        // to the boot area's last row.
        PrepareCase{"FourBytesAtZeroThenARecordAt4",
                    {":04000000102812139F", ":0C0004001415161718191A1B1C1D1E1FBE", kEndOfFile},
                    2,
                    {":08000000A1A2A3A4A5A6A7A8D4", ":0C000400A5A6A7A818191A1B1C1D1E1F7A", kFillerRow0, kFillerRow1,
                     kEndOfFile},
                    0xF851, {}, ""},
        PrepareCase{"RecordAt6RunsPast7",
                    {":0600000010281213141574", ":040006001617181998", kEndOfFile},
                    2,
                    {":08000000A1A2A3A4A5A6A7A8D4", ":04000600A7A8181976", kFillerRow0, kFillerRow1, kEndOfFile},
                    0x7A58, {}, ""},
        PrepareCase{"TwoRecordsWriteTheSameByte",
                    {kFirst, ":01000300EE0E", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, ":10081000FFFFFFFFFFFFFFFF102812EE1415161752", kEndOfFile},
                    0x2905, {}, ""},
        PrepareCase{"SecondRecordInsideZeroToSevenMerged",
                    {kFirst, ":0400000005060708E2", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, ":10081000FFFFFFFFFFFFFFFF050607081415161770", kEndOfFile},
                    0x2905, {kNoGoto}, ""},
        PrepareCase{"LaterRecordAtZeroRunsPast7",
                    {kFirst, ":0A0000002028222324252627282982", kEndOfFile},
                    2,
                    {kFirstPrepared, ":0A000000A1A2A3A4A5A6A7A8282981", kFillerRow0,
                     ":10081000FFFFFFFFFFFFFFFF2028222324252627BD", kEndOfFile},
                    0xA8BD, {}, ""},
        // No record at 0: the start bytes go out as a record of their own.
        PrepareCase{"NoRecordAtZeroGetsOneForTheStartBytes",
                    {":020010000102EB", ":090002000028121314151617183A", kEndOfFile},
                    2,
                    {":020010000102EB", ":08000000A1A2A3A4A5A6A7A8D4", ":09000200A3A4A5A6A7A8161718CF", kFillerRow0,
                     ":10081000FFFFFFFFFFFFFFFFFFFF0028121314156C", kEndOfFile},
                    0x04B7, {}, ""},
        // The boot area goes out before the firmware's first bytes are met;
        // they are saved all the same.
        PrepareCase{"ConfigurationWordBeforeTheCode",
                    {":02400E00323F3F", kFirst, kEndOfFile},
                    2,
                    {kFillerRow0, kFillerRow1, kFirstPrepared, kEndOfFile},
                    0x2905, {}, ""},
        PrepareCase{"BootAreaBeforeTheFirstRecordAtZero",
                    {":020900000102F2", kFirst, kEndOfFile},
                    2,
                    {kFillerRow0, kFillerRow1, ":020900000102F2", kFirstPrepared, kEndOfFile},
                    0xEB06, {}, ""},
        // An assembler's goto at 0 then org 4: the first record grows to all
        // 8 start bytes, and the 2 bytes it had go to the boot area.
        PrepareCase{"ShortFirstRecordCarriesAllStartBytes",
                    {":020000001028C6", ":02000800A00056", kEndOfFile},
                    2,
                    {":08000000A1A2A3A4A5A6A7A8D4", ":02000800A00056", kFillerRow0,
                     ":10081000FFFFFFFFFFFFFFFF1028FFFFFFFFFFFFAE", kEndOfFile},
                    0x7939, {}, ""},
        PrepareCase{"FirstWordsWithoutGoto",
                    {":10000000101112131415161718191A1B1C1D1E1F78", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, ":10081000FFFFFFFFFFFFFFFF101112131415161744", kEndOfFile},
                    0x2905, {kNoGoto}, ""},
        // A CALL (20 10) comes back to the boot row after its subroutine:
        // it does not lead out of it.
        PrepareCase{"FirstWordsWithACallButNoGoto",
                    {":10000000102012131415161718191A1B1C1D1E1F69", kEndOfFile},
                    2,
                    {kFirstPrepared, kFillerRow0, ":10081000FFFFFFFFFFFFFFFF102012131415161735", kEndOfFile},
                    0x2905, {kNoGoto}, ""},
        PrepareCase{"EndOfFileSentWithChecksumFF",
                    {kFirst, ":00000001FE"},
                    2,
                    {kFirstPrepared, kFillerRow0, kFillerRow1, kEndOfFile},
                    0x2905, {}, ""},
        PrepareCase{"AddressRecordAdds0xC000",
                    {":020000040000FA", kFirst, kEndOfFile},
                    0,
                    {":020000040000FA", kFirstPrepared, kEndOfFile},
                    0xE905, {}, ""},
        PrepareCase{"NoBootAreaDropsNothing",
                    {kFirst, ":020800000102F3", kEndOfFile},
                    0,
                    {kFirstPrepared, ":020800000102F3", kEndOfFile},
                    0xEB06, {}, ""},
        // Passed through like any record; its odd byte count reads the
        // missing second byte as 0xFF.
        PrepareCase{"Type55",
                    {kFirst, ":010020554149", ":000030557B", kEndOfFile},
                    0,
                    {kFirstPrepared, ":01002055A", ":00003055", kEndOfFile},
                    0x2846, {}, ""},
        // Files that cannot give a firmware that starts.
        PrepareCase{"Empty", {}, 2, {}, 0, {}, "the file holds no data record"},
        PrepareCase{"NoDataRecord", {":020000040000FA", kEndOfFile}, 2, {}, 0, {}, "the file holds no data record"},
        PrepareCase{"NoEndOfFile", {kFirst}, 2, {}, 0, {}, "the file has no end-of-file record: the file may be cut short"},
        PrepareCase{"NoRecordAtZero", {":020010000102EB", kEndOfFile}, 2, {}, 0, {},
                    "the file has no data at addresses 0x0000 to 0x0007: it was built to start elsewhere, for "
                    "another loader, and the bootloader would start erased memory"},
        // Only a data row can carry the saved bytes.
        PrepareCase{"ShortType02RowAtTheLastRow",
                    {kFirst, ":10080000303132333435363738393A3B3C3D3E3F70", ":020810020000E4", kEndOfFile},
                    2, {}, 0, {},
                    "line 3 is a record of type 02 at 0x0810, a row of the boot area, where only data can stand"}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

// The explanation follows the preparation step by step, in sending order:
// the start bytes and what lies at 0 to 7, the cut at the boot area and its
// rows, what is dropped, what is sent above program memory, the checksum and
// the warnings. Asked for only; an ordinary open formats none of it.
TEST(PrepareFirmwareImage, ExplainsWhatItDidWithEachRecord)
{
    ASSERT_TRUE(ReadHexText(HexLines({":020000040000FA", ":04000000102812139F", ":0C0004001415161718191A1B1C1D1E1FBE",
                                      ":01000300EE0E", ":1007F800606162636465666768696A6B6C6D6E6F79",
                                      ":10081800606162636465666768696A6B6C6D6E6F58",
                                      ":103DF800707172737475767778797A7B7C7D7E7F43", ":0440000001000200B9",
                                      ":02400E00323F3F", ":014200005568", kEndOfFile})));
    FirmwareNotes quiet;
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 2, kStartBytes, &quiet));
    EXPECT_TRUE(quiet.explanation.empty());

    FirmwareNotes notes;
    notes.explain = true;
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 2, kStartBytes, &notes));
    EXPECT_EQ(notes.warnings, quiet.warnings);
    EXPECT_EQ(g_firmwareImage.programChecksum, 0xCD55);
    const Lines expected = {
        "line 1: the record of type 04 is sent and counts 0xC000 towards the program checksum, though it writes no "
        "program memory",
        "line 2: the record at 0x0000 (4 bytes), grown to 8 bytes, carries the start bytes A1 A2 A3 A4 A5 A6 A7 A8 "
        "at 0x0000 to 0x0007, in place of the firmware's own 10 28 12 EE 14 15 16 17, which are saved for the boot "
        "area",
        "line 3: the record at 0x0004 (12 bytes) runs past 0x0007: sent with the start bytes at 0x0004 to 0x0007; "
        "its own bytes there are saved",
        "line 4: the record at 0x0003 (1 byte) lies within 0x0000 to 0x0007: not sent apart; its bytes are saved "
        "and the start bytes are sent there",
        "line 5: the record at 0x07F8 (16 bytes) is cut at 0x0800 (the boot area's start): its parts at 0x07F8 "
        "(8 bytes) and 0x0800 (8 bytes) are each taken like a record of their own",
        "line 5: the part at 0x07F8 (8 bytes) is sent as read",
        "boot area 0x0800 to 0x081F (2 rows of 16 bytes), sent before line 5, the first record at or above its "
        "start:",
        "  row 0x0800: line 5 (8 bytes)",
        "  row 0x0810: filler, 0xFF; its bytes 8 to 15 (0x0818 to 0x081F) are the saved bytes 10 28 12 EE 14 15 16 "
        "17, where the bootloader starts the firmware",
        "line 6: the record at 0x0818 (16 bytes) is cut at 0x0820 (the boot area's end): its parts at 0x0818 (8 "
        "bytes) and 0x0820 (8 bytes) are each taken like a record of their own",
        "line 6: the part at 0x0818 (8 bytes) is dropped: it lies in the boot area, which is sent once",
        "line 6: the part at 0x0820 (8 bytes) is sent as read",
        "line 7: the record at 0x3DF8 (16 bytes) is cut at 0x3E00 (the start of the bootloader's region): its parts "
        "at 0x3DF8 (8 bytes) and 0x3E00 (8 bytes) are each taken like a record of their own",
        "line 7: the part at 0x3DF8 (8 bytes) is sent as read",
        "line 7: the part at 0x3E00 (8 bytes) is dropped: it lies in the bootloader's region, 0x3E00 to 0x3FFF, "
        "which nothing but the boot area may write",
        "line 8: the record at 0x4000 (4 bytes) is dropped: ID locations, above program memory, which the bootloader "
        "does not write",
        "line 9: the record at 0x400E (2 bytes) is dropped: the configuration word, which the bootloader cannot write",
        "line 10: the record at 0x4200 (1 byte) is dropped: EEPROM data, above program memory, which the bootloader "
        "does not write",
        "program checksum 0xcd55: 0x2209 plus the words of the 6 records sent below 0x3E00 that count, each record "
        "on its own, erased words left out; the boot area, the records from 0x3E00 up and the end-of-file record "
        "add nothing",
        "the device's checksum, read at the end of an upgrade and expected as 5a5a, is the device's own sum over its "
        "program memory below 0x3E00 as it stands then: it counts every address once, also one the file writes "
        "twice or not at all, and nothing for a record that is not data",
        "warning: " + BootAreaWarning("16 bytes", "0x0800", "0x081F",
                                      "8 of them sent as the file has them, 8 replaced by the firmware's first bytes"),
        "warning: " + RegionWarning("0x3E00", "0x3E07"),
        "warning: ID locations (4 bytes at 0x4000 to 0x4003) are not written by the bootloader: the device keeps the "
        "ID it has; write it with a PIC programmer if it matters",
        "warning: EEPROM data (1 byte at 0x4200) is not written by the bootloader: the firmware's EEPROM defaults "
        "will be missing",
    };
    EXPECT_EQ(Lines(notes.explanation.begin(), notes.explanation.end()), expected);
}

TEST(PrepareFirmwareImage, KeepsTheWordSumOfEachCountedRecord)
{
    ASSERT_TRUE(ReadHexText(HexLines({kFirst, ":040010008A01FF3F23", kEndOfFile})));
    ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, 2, kStartBytes));
    ASSERT_EQ(g_firmwareImage.recordCount, 5);
    EXPECT_EQ(g_firmwareImage.records[1].programSum, 0xC18A - 0x10000);  // low 16 bits, sign-extended
    EXPECT_EQ(g_firmwareImage.records[3].programSum, 0);                 // a boot row
    EXPECT_EQ(g_firmwareImage.records[4].programSum, 0);                 // end of file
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
    endOfFile.recordType = HexRecordType::EndOfFile;
    endOfFile.checksum = 0xFF;
    FormatHexRecord(endOfFile, line);
    EXPECT_STREQ(line, ":00000001FF");

    HexRecord text{};
    text.byteCount = 3;
    text.address = 0x1234;
    text.recordType = HexRecordType::Text;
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

    void ExpectRefusedWithFormerImageKept(bool prepared, const std::string& message)
    {
        EXPECT_FALSE(prepared);
        EXPECT_EQ(PreparedLines(), former_);
        EXPECT_EQ(g_firmwareImage.programChecksum, formerChecksum_);
        ASSERT_EQ(log_.Records().size(), 1u);
        EXPECT_EQ(log_.Records()[0].level, wxLOG_Message);
        EXPECT_EQ(log_.Records()[0].function, "MyFrame::FileOpen");
        EXPECT_EQ(log_.Records()[0].text, message);
    }

    LogCapture log_;
    Lines former_;
    uint16_t formerChecksum_ = 0;
};

// The device type's fault, not the file's: the message names the type.
TEST_F(PrepareRefusalTest, BootAreaMustEndAt0xFFFF)
{
    const int32_t selectedBefore = g_selectedDeviceType;
    const wxString nameBefore = g_deviceTypes[0].name;
    g_selectedDeviceType = 0;
    g_deviceTypes[0].name = "Overflow 100%";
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
        SCOPED_TRACE(std::to_string(c.start[0]) + " " + std::to_string(c.start[1]) + " " + std::to_string(c.lines));
        ASSERT_TRUE(ReadHexText(HexLines({kFirst, kEndOfFile})));
        log_.Clear();
        const bool prepared = PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, c.start, c.lines,
                                                   kStartBytes);
        if (c.fits) {
            EXPECT_TRUE(prepared);
            EXPECT_TRUE(log_.Records().empty());
            SetUp();
        } else {
            ExpectRefusedWithFormerImageKept(prepared, "The boot area of the device type Overflow 100% reaches "
                                                       "beyond address 0xFFFF; no firmware can be prepared for it.");
        }
    }
    g_selectedDeviceType = selectedBefore;
    g_deviceTypes[0].name = nameBefore;
}

TEST_F(PrepareRefusalTest, ImageMustFitItsStorage)
{
    // 5999 records kept as they are and the end-of-file record: 6000 without
    // a boot area, 6002 with one of 2 rows.
    std::vector<HexRecord> records(kMaxHexRecords);
    for (int i = 0; i < kMaxHexRecords - 1; ++i) {
        records[i].byteCount = 2;
        records[i].address = i == 0 ? 0x0000 : 0x0010;
        records[i].data[0] = 0x01;
        records[i].data[1] = 0x28;
        records[i].checksum = static_cast<int16_t>(HexRecordChecksum(records[i]));
    }
    records.back().recordType = HexRecordType::EndOfFile;
    records.back().checksum = 0xFF;

    log_.Clear();
    FirmwareNotes notes;
    ExpectRefusedWithFormerImageKept(
        PrepareFirmwareImage(records.data(), kMaxHexRecords, kBootStart, 2, kStartBytes, &notes),
        "Incorrect file format of firmware file: /tmp/refused.hex");
    EXPECT_EQ(notes.refusal, "the prepared image would hold 6002 records, more than the 6000 it can");

    log_.Clear();
    EXPECT_TRUE(PrepareFirmwareImage(records.data(), kMaxHexRecords, kBootStart, 0, kStartBytes));
    EXPECT_EQ(g_firmwareImage.recordCount, kMaxHexRecords);
    EXPECT_TRUE(log_.Records().empty());
}

}  // namespace
