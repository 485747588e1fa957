// Real files made by gpasm, srec_cat and the intelhex library, read and
// prepared, against the values expected.txt gives for them. That file and the
// fixtures come from make-fixtures.sh; the values are computed there from the
// raw records, not from this program's output. The srec_cat and the large
// intelhex file reach past 64 KiB, so they are refused at their address
// record.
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

}  // namespace
