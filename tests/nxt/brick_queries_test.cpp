// The three queries of an open brick (name, firmware version, battery) on a
// scripted iNXT: what they send and what they make of the answers, answered
// or not.
#include "nxt/brick_queries.h"

#include "tests/nxt/link_fixture.h"

namespace {

TEST_F(LinkTest, BatteryLevelIsTheReplysMillivoltsLowByteFirst)
{
    const std::vector<std::pair<Reply, int32_t>> cases = {
        {BatteryReply(6500), 6500},
        {BatteryReply(6499), 6499},
        {BatteryReply(0x2328), 9000},
        {BatteryReply(0xFFFF), 65535},
        {kUnwritten, 257},  // the 0x01 preset of both bytes
    };
    for (const auto& [reply, millivolts] : cases) {
        SCOPED_TRACE(millivolts);
        fake.trace.clear();
        fake.presets.clear();
        fake.Script(nxtdriver::kOpGetBatteryLevel, {reply});
        EXPECT_EQ(GetBatteryLevel(g_nxtConnection), millivolts);
        EXPECT_EQ(fake.trace, std::vector<std::string>{"cmd 0B reply 4"});
        EXPECT_EQ(fake.presets, std::vector<std::string>{"01 01 01 01"});
    }
}

TEST_F(LinkTest, FirmwareVersionPutsTheMinorNumberAfterThePoint)
{
    struct VersionCase {
        uint8_t major;
        uint8_t minor;
        double version;
    };
    const std::vector<VersionCase> cases = {
        {1, 0, 1.0}, {1, 5, 1.5}, {1, 28, 1.28}, {1, 4, 1.4}, {1, 100, 1.1},
        {1, 10, 1.1}, {0, 29, 0.29}, {2, 0, 2.0}, {1, 255, 1.255},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        // The protocol numbers are not read.
        fake.firmware[0] = 0x7C;
        fake.firmware[1] = 0x01;
        fake.firmware[2] = c.major;
        fake.firmware[3] = c.minor;
        EXPECT_DOUBLE_EQ(GetNXTFirmwareVersion(*g_nxtConnection), c.version);
    }
}

TEST_F(LinkTest, FirmwareVersionOfAFailedQueryIsZero)
{
    fake.firmware[2] = 1;
    fake.firmware[3] = 29;
    EXPECT_DOUBLE_EQ(GetNXTFirmwareVersion(*g_nxtConnection), 1.29);
    fake.versionWritten = false;
    EXPECT_DOUBLE_EQ(GetNXTFirmwareVersion(*g_nxtConnection), 0.0);
}

TEST_F(LinkTest, NameIsAtMostFifteenCharacters)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zandrel", "Zandrel"},
        {"", ""},
        {"FifteenCharsXYZ", "FifteenCharsXYZ"},
        {"SixteenCharsWXYZ", "SixteenCharsWXY"},  // a buffer with no zero is ended at the 16th
    };
    for (const auto& [name, read] : cases) {
        SCOPED_TRACE(name);
        fake.name = name;
        EXPECT_EQ(GetNXTName(*g_nxtConnection), read);
    }
}

}  // namespace
