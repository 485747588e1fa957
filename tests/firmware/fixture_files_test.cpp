// Real files made by gpasm, srec_cat and the intelhex library, read and
// prepared, against the values expected.txt gives for them. That file and the
// fixtures come from make-fixtures.sh; the values are computed there from the
// raw records, not from this program's output. The srec_cat and the large
// intelhex file reach past 64 KiB, so they are refused at their address
// record.
#include "app/device_types.h"
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/firmware_notes.h"
#include "firmware/hex_reader.h"
#include "tests/firmware/hex_test_files.h"
#include "tests/support/prepared_lines.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One block of expected.txt. Blocks are made by emplace_back() with no arguments, so a number the
// file does not give stays 0, and refusedLine stays -1, which marks an accepted file.
struct Expected {
    std::string file;
    uint8_t bootStart[2];
    int bootLines;
    uint8_t startBytes[8];
    int in;
    int refusedLine = -1;  // the line a refused file is refused for, 0 for none; -1 when accepted
    int prepared;
    unsigned checksum;
    std::map<int, std::string> lines;  // place in sending order -> line
};

// Reads the file line by line, the first word choosing the field. A "file" line opens a block and
// the later keys fill the last block, so it must come before them. Blank lines and unknown keys
// are skipped, and a file that cannot be opened gives an empty vector.
std::vector<Expected> LoadExpected()
{
    std::vector<Expected> blocks;
    std::ifstream input(QB_FIRMWARE_FIXTURES "/expected.txt");
    std::string text;
    while (std::getline(input, text)) {
        std::istringstream fields(text);
        std::string key;
        fields >> key;
        if (key == "file") {
            blocks.emplace_back();
            fields >> blocks.back().file;
        } else if (key == "type") {
            std::string start, lines, bytes;
            fields >> start >> lines >> bytes;
            // The start address and the row count are both hexadecimal: 0800 is stored as 0x08,
            // 0x00, high byte first, and a count of 10 means 16 rows.
            const unsigned long address = std::stoul(start, nullptr, 16);
            blocks.back().bootStart[0] = static_cast<uint8_t>(address >> 8);
            blocks.back().bootStart[1] = static_cast<uint8_t>(address);
            blocks.back().bootLines = std::stoi(lines, nullptr, 16);
            // The start bytes stand as one run of 16 digits, two per byte: k = 3 takes the digits
            // at 6 and 7.
            for (int k = 0; k < 8; ++k)
                blocks.back().startBytes[k] = static_cast<uint8_t>(std::stoul(bytes.substr(2 * k, 2), nullptr, 16));
        } else if (key == "in") {
            fields >> blocks.back().in;
        } else if (key == "refused") {
            fields >> blocks.back().refusedLine;
        } else if (key == "prepared") {
            fields >> blocks.back().prepared;
        } else if (key == "checksum") {
            // std::hex stays set on its stream, but each line has a stream of its own, so the
            // counts on other lines are still read as decimal.
            fields >> std::hex >> blocks.back().checksum;
        } else if (key == "line") {
            int index;
            std::string line;
            fields >> index >> line;
            blocks.back().lines[index] = line;
        }
    }
    return blocks;
}

TEST(FixtureFiles, ReadAndPreparedAsExpected)
{
    const std::vector<Expected> blocks = LoadExpected();
    // Without this count, a missing file would leave the loop nothing to check and the test would
    // pass.
    ASSERT_EQ(blocks.size(), 7u) << "expected.txt missing or changed";

    for (const Expected& e : blocks) {
        SCOPED_TRACE(e.file + " with boot area of " + std::to_string(e.bootLines) + " rows");
        LogCapture log;
        g_hexFileName = QB_FIRMWARE_FIXTURES "/" + e.file;
        FILE* file = std::fopen(g_hexFileName.mb_str(), "r");
        ASSERT_NE(file, nullptr);
        FirmwareNotes notes;
        const bool read = ReadHexFile(file, &notes);
        std::fclose(file);
        // A file the reader refuses is not prepared, so prepared is false whichever of the two
        // steps refused it.
        const bool prepared = read && PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, e.bootStart,
                                                           static_cast<uint8_t>(e.bootLines), e.startBytes, &notes);
        if (e.refusedLine >= 0) {
            EXPECT_FALSE(prepared);
            EXPECT_EQ(log.Texts(wxLOG_Message),
                      std::vector<std::string>{"Incorrect file format of firmware file: " + g_hexFileName.ToStdString()});
            if (e.refusedLine > 0) {
                EXPECT_EQ(notes.refusal.rfind("line " + std::to_string(e.refusedLine) + " ", 0), 0u) << notes.refusal;
            }
            continue;
        }
        ASSERT_TRUE(prepared);
        EXPECT_EQ(g_hexFileRecordCount, e.in);
        EXPECT_TRUE(log.Records().empty());
        EXPECT_EQ(g_firmwareImage.recordCount, e.prepared);
        EXPECT_EQ(g_firmwareImage.programChecksum, e.checksum);

        const std::vector<std::string> lines = PreparedLines();
        // An accepted block has to name at least one line, or the loop below would compare
        // nothing.
        ASSERT_FALSE(e.lines.empty());
        for (const auto& [index, line] : e.lines) {
            ASSERT_LT(index, static_cast<int>(lines.size()));
            EXPECT_EQ(lines[index], line) << "line " << index;
        }
    }
}

// FNV-1a over the prepared lines, each with a newline: a short, stable
// fingerprint of a whole image.
uint32_t LinesDigest(const std::vector<std::string>& lines)
{
    uint32_t hash = 0x811C9DC5u;
    for (const std::string& line : lines)
        for (const char c : line + "\n") {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x01000193u;
        }
    return hash;
}

// The start of each kind of warning.
const char kBootAreaData[] = "the firmware has ";
const char kRegion[] = "the firmware uses 0x3E00 to ";
const char kIdLocations[] = "ID locations (8 bytes at 0x4000 to 0x4007)";
const char kSecondConfigurationWord[] = "the second configuration word (2 bytes at 0x4010 to 0x4011)";
const char kEeprom[] = "EEPROM data (512 bytes at 0x4200 to 0x43FF)";
const char kAboveProgramMemory[] = "data above program memory (31084 bytes at 0x4008 to 0xBB77)";
const char kNoGoto[] = "the firmware's first four words hold no GOTO";

struct RealFileCase {
    const char* file;
    int type;                   // row of the sample zandrel.cfg
    int prepared;
    unsigned checksum;
    uint32_t digest;            // LinesDigest of the prepared lines
    std::vector<const char*> warnings;
    const char* rule;           // what changed the image; null: prepared as before, line for line
};

// Every real firmware file of the fixtures and the samples, prepared for each
// device type of the sample zandrel.cfg. Where no rule is named, the image is
// the one the upgrader prepared before it kept the bootloader's region and
// the memory above program memory out of the image: its digest is that of
// the former `prepare --lines`. Where a rule is named, the former lines less
// the records that rule keeps out give the digest (image.hex had 83 lines for
// the types 0 to 3 and 85 for type 4, full.hex 5996, 5996, 5996, 6000 and
// 5998), and the checksum is the former one: neither part ever counted.
TEST(FixtureFiles, RealFilesPrepareAsBeforeUnlessARuleNamesThem)
{
    LoadDeviceTypesFrom(QB_ZANDREL_CFG);
    ASSERT_EQ(g_deviceTypes[0].name, "ThermoLink T1");
    ASSERT_EQ(g_deviceTypes[4].name, "SonarPod S3");

    const char kRegionRule[] = "nothing in the bootloader's region but the boot rows";
    const char kHighRule[] = "nothing in the bootloader's region but the boot rows, nothing at 0x4000 and up";
    const std::vector<const char*> kFullWarnings = {kBootAreaData, kRegion, kIdLocations, kSecondConfigurationWord,
                                                    kEeprom, kAboveProgramMemory};
    const RealFileCase cases[] = {
        {QB_FIRMWARE_FIXTURES "/blinker.hex", 0, 14, 0xcd43, 0xb3974802, {}, nullptr},
        {QB_FIRMWARE_FIXTURES "/blinker.hex", 1, 14, 0xcd23, 0xa99ce947, {}, nullptr},
        {QB_FIRMWARE_FIXTURES "/blinker.hex", 2, 14, 0xcd43, 0xb3974802, {}, nullptr},
        {QB_FIRMWARE_FIXTURES "/blinker.hex", 3, 10, 0x8c0a, 0x9bb61fce, {}, nullptr},
        {QB_FIRMWARE_FIXTURES "/blinker.hex", 4, 12, 0xd0a3, 0xb76335ba, {}, nullptr},
        {QB_SAMPLES "/thermolink-t1.hex", 0, 25, 0x1a5a, 0xba1e68e2, {}, nullptr},
        {QB_SAMPLES "/thermolink-t1.hex", 1, 25, 0x1a3a, 0x927aa66b, {}, nullptr},
        {QB_SAMPLES "/thermolink-t1.hex", 2, 25, 0x1a5a, 0xba1e68e2, {}, nullptr},
        {QB_SAMPLES "/thermolink-t1.hex", 3, 21, 0xd921, 0x5d751201, {}, nullptr},
        {QB_SAMPLES "/thermolink-t1.hex", 4, 23, 0x1dba, 0x0976ba72, {}, nullptr},
        {QB_FIRMWARE_FIXTURES "/image.hex", 0, 75, 0x41bf, 0x9e4263b1, {kBootAreaData, kRegion, kNoGoto},
         kRegionRule},
        {QB_FIRMWARE_FIXTURES "/image.hex", 1, 75, 0x419f, 0xaeacb038, {kBootAreaData, kRegion, kNoGoto},
         kRegionRule},
        {QB_FIRMWARE_FIXTURES "/image.hex", 2, 75, 0x41bf, 0x9e4263b1, {kBootAreaData, kRegion, kNoGoto},
         kRegionRule},
        {QB_FIRMWARE_FIXTURES "/image.hex", 3, 71, 0x0086, 0x73076c36, {kRegion}, kRegionRule},
        {QB_FIRMWARE_FIXTURES "/image.hex", 4, 73, 0x451f, 0x3232dfcf, {kRegion, kNoGoto}, kRegionRule},
        {QB_FIRMWARE_FIXTURES "/full.hex", 0, 1989, 0xf205, 0x9caaa1a9, kFullWarnings, kHighRule},
        {QB_FIRMWARE_FIXTURES "/full.hex", 1, 1989, 0xf1e5, 0x57dbe66c, kFullWarnings, kHighRule},
        {QB_FIRMWARE_FIXTURES "/full.hex", 2, 1989, 0xf205, 0x9caaa1a9, kFullWarnings, kHighRule},
        {QB_FIRMWARE_FIXTURES "/full.hex", 3, 1985, 0xb0cc, 0x09f5f07b,
         {kRegion, kIdLocations, kSecondConfigurationWord, kEeprom, kAboveProgramMemory}, kHighRule},
        {QB_FIRMWARE_FIXTURES "/full.hex", 4, 1983, 0xc252, 0x27b5a438, kFullWarnings, kHighRule},
    };
    for (const RealFileCase& c : cases) {
        const DeviceType& type = g_deviceTypes[c.type];
        SCOPED_TRACE(std::string(c.file) + " for " + type.name.ToStdString());
        LogCapture log;
        g_hexFileName = c.file;
        FILE* file = std::fopen(c.file, "r");
        ASSERT_NE(file, nullptr);
        const bool read = ReadHexFile(file);
        std::fclose(file);
        ASSERT_TRUE(read);
        FirmwareNotes notes;
        ASSERT_TRUE(PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                                         type.startBytes, &notes));
        EXPECT_TRUE(log.Records().empty());
        EXPECT_EQ(g_firmwareImage.recordCount, c.prepared);
        EXPECT_EQ(g_firmwareImage.programChecksum, c.checksum);
        EXPECT_EQ(LinesDigest(PreparedLines()), c.digest);
        ASSERT_EQ(notes.warnings.size(), c.warnings.size());
        for (size_t k = 0; k < c.warnings.size(); ++k)
            EXPECT_TRUE(notes.warnings[k].StartsWith(c.warnings[k])) << notes.warnings[k];

        // Whatever the file, no data line goes into the bootloader's region
        // but a boot row, and none above program memory.
        const int32_t bootStart = type.bootStart[0] * 256 + type.bootStart[1];
        const int32_t bootEnd = bootStart + 16 * type.bootLines;
        for (int k = 0; k < g_firmwareImage.recordCount; ++k) {
            const HexRecord& record = g_firmwareImage.records[k];
            if (record.recordType != HexRecordType::Data || (record.address >= bootStart && record.address < bootEnd))
                continue;
            EXPECT_LE(record.address + record.byteCount, 0x3E00) << "record " << k;
        }
    }
}

}  // namespace
