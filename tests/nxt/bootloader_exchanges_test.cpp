// The exchanges with the device: the bytes a hex line becomes, what goes on
// the bus for each exchange, and the checksum read's three results.
#include "nxt/bootloader_exchanges.h"

#include "nxt/hex_line_bytes.h"
#include "tests/nxt/link_fixture.h"

#include <algorithm>

namespace {

TEST(HexLineBytes, SplitsALineIntoItsFirstCharacterAndOneByteAPair)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {":00000001FF", "3A 00 00 00 01 FF"},
        {":10010000214601360121470136007EFE09D2190140", "3A 10 01 00 00 21 46 01 36 01 21 47 01 36 00 7E FE 09 D2 19 01 40"},
        {":0A1", "3A 0A 01"},    // odd digits: the last one alone
        {":1", "3A 01"},
        {":", "3A"},
        {"", "00"},              // an empty line still sends its terminator
        {":ab", "3A AB"},        // "%x" takes lower case too
        {":12G412", "3A 12 12 12"},  // a pair that does not read repeats the one before
        {":G412", "3A 00 12"},   // ... and sends 0x00 as the first pair of its line
        {":1G", "3A 01"},        // "%x" stops at the first non-digit
        {": 5-1+F", "3A 05 FF 0F"},  // a blank, a sign: as "%x" reads them
        {":0x", "3A 00"},
    };
    for (const auto& [line, bytes] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Hex(HexLineBytes(line)), bytes);
    }
}

TEST_F(LinkTest, SendHexLineWritesEachByteAloneThenReadsTheReply)
{
    // The port is idle at once after each write; the reply is ready at once.
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsGetStatus, {StatusReply(0), StatusReply(0), StatusReply(0), StatusReply(0), StatusReply(0),
                               StatusReply(0), StatusReply(1)});
    fake.Script(kLsRead, {ReadReply({0x11})});
    g_bootloaderAddress = 0x1FA;  // only the low 8 bits go out

    EXPECT_EQ(SendHexLine(":00000001FF"), 0x11);
    std::vector<std::string> expected;
    for (const char* byte : {"3A", "00", "00", "00", "01", "FF"})
        expected = Join({expected, {std::string("cmd 0F 00 02 00 FA ") + byte + " reply 2"}, {"sleep 10", kPoll}});
    expected = Join({expected, {"cmd 0F 00 01 01 FA reply 2", kPoll, "sleep 5", kRead}});
    EXPECT_EQ(fake.trace, expected);
}

TEST_F(LinkTest, SendHexLineWithAnOddNumberOfDigitsSendsTheLastAlone)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    EXPECT_EQ(SendHexLine(":0A1"), -1);  // and no reply came
    EXPECT_EQ(TraceOf("cmd 0F"), (std::vector<std::string>{"cmd 0F 00 02 00 FC 3A reply 2",
                                                            "cmd 0F 00 02 00 FC 0A reply 2",
                                                            "cmd 0F 00 02 00 FC 01 reply 2",
                                                            "cmd 0F 00 01 01 FC reply 2"}));
}

TEST_F(LinkTest, SendHexLineThatDidNotGoOutWholeAsksForItAgain)
{
    // The second byte ends in the bus error at each of its three sends: the
    // rest of the line stays unsent, the reply read ends the line's
    // exchange, and whatever the bootloader says the line is to be sent
    // again.
    fake.Script(kLsGetStatus,
                {StatusReply(0), StatusReply(0, 0xDD), StatusReply(0, 0xDD), StatusReply(0, 0xDD), StatusReply(1)});
    fake.Script(kLsRead, {ReadReply({0x11})});
    bool allConfirmed = true;
    EXPECT_EQ(SendHexLine(":00000001FF", LinkPace::Standard, nullptr, &allConfirmed), kBootloaderResend);
    EXPECT_FALSE(allConfirmed);
    EXPECT_EQ(TraceOf("cmd 0F"), (std::vector<std::string>{"cmd 0F 00 02 00 FC 3A reply 2",
                                                            "cmd 0F 00 02 00 FC 00 reply 2",
                                                            "cmd 0F 00 02 00 FC 00 reply 2",
                                                            "cmd 0F 00 02 00 FC 00 reply 2",
                                                            "cmd 0F 00 01 01 FC reply 2"}));

    // A brick that stops answering: no reply, and nothing more is sent.
    fake.trace.clear();
    fake.Script(kLsGetStatus, {StatusReply(0), kUnwritten});
    EXPECT_EQ(SendHexLine(":00000001FF"), kNoReply);
    EXPECT_EQ(TraceOf("cmd 0F"), (std::vector<std::string>{"cmd 0F 00 02 00 FC 3A reply 2",
                                                            "cmd 0F 00 02 00 FC 00 reply 2"}));
}

TEST_F(LinkTest, SendHexLineTellsWhetherTheBrickRefusedAByteBeforeTakingIt)
{
    // The second byte is refused once (the channel still busy) and taken
    // when sent again: the line goes out whole and its answer counts. (A
    // write's end is told by the channel's status alone, whatever the
    // count of bytes ready.)
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Script(kLsRead, {ReadReply({0x11}), ReadReply({0x11})});
    fake.Script(kLsWrite, {WriteReply(), WriteReply(0xE0)});
    bool refused = false;
    EXPECT_EQ(SendHexLine(":00000001FF", LinkPace::Fast, &refused), 0x11);
    EXPECT_TRUE(refused);
    EXPECT_EQ(TraceOf("cmd 0F").size(), 6u + 1u + 1u) << "six bytes, one of them twice, and the reply read";

    EXPECT_EQ(SendHexLine(":00000001FF", LinkPace::Fast, &refused), 0x11);
    EXPECT_FALSE(refused);
}

TEST_F(LinkTest, ABusErrorAtTheStandardPaceWidensTheRestOfTheLine)
{
    // The first byte ends in the bus error once and is taken when sent
    // again. At the standard pace the rest of the line then polls before
    // each sleep (the wide pace), and the line says so; at the fast pace the
    // rest goes at the standard pace, which is no widening.
    const struct {
        LinkPace pace;
        bool widened;
        std::vector<std::string> afterFirstByte;  // the sleeps and polls of the second byte
    } cases[] = {
        {LinkPace::Standard, true, {kPoll, "sleep 10"}},
        {LinkPace::Fast, false, {"sleep 10", kPoll}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widened ? "standard" : "fast");
        fake.trace.clear();
        // (A write's end is told by the channel's status alone; the byte
        // ready is the reply read's.)
        fake.Script(kLsGetStatus, {StatusReply(1, 0xDD)});
        fake.Fallback(kLsGetStatus, StatusReply(1));
        fake.Script(kLsRead, {ReadReply({0x11})});
        bool refused = false;
        bool busError = !c.widened;
        EXPECT_EQ(SendHexLine(":00000001FF", c.pace, &refused, nullptr, &busError), 0x11);
        EXPECT_TRUE(refused);
        EXPECT_EQ(busError, c.widened);
        const auto second = std::find(fake.trace.begin(), fake.trace.end(), "cmd 0F 00 02 00 FC 00 reply 2");
        ASSERT_NE(second, fake.trace.end());
        EXPECT_EQ(std::vector<std::string>(second + 1, second + 1 + c.afterFirstByte.size()), c.afterFirstByte);
    }
}

TEST_F(LinkTest, QueryDeviceIdAndReplyReadGoToTheBootloaderAddress)
{
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Script(kLsRead, {ReadReply({'Z'}), ReadReply({0x14})});
    g_bootloaderAddress = 0xA0;

    EXPECT_EQ(QueryDeviceId(), 'Z');
    EXPECT_EQ(ReadBootloaderReply(), 0x14);
    EXPECT_EQ(TraceOf("cmd 0F"),
              (std::vector<std::string>{"cmd 0F 00 02 01 A0 3F reply 2", "cmd 0F 00 01 01 A0 reply 2"}));
}

class ChecksumTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        g_deviceTypes[3].id = 'Z';
        g_deviceTypes[3].name = "Zandrel Z3";
        g_deviceTypes[3].i2cAddress = 0x02;
        g_deviceTypes[3].checksumRegister = 0x48;
        g_deviceTypes[4] = DeviceType{};
        g_deviceTypes[4].id = 'Q';
        g_deviceTypes[4].name = "Quell without checksum";
        g_deviceTypes[4].i2cAddress = 0x04;
    }

    void TearDown() override
    {
        g_deviceTypes[3] = DeviceType{};
        g_deviceTypes[4] = DeviceType{};
        LinkTest::TearDown();
    }
};

TEST_F(ChecksumTest, ChecksumIsReadLowByteFirstAfterTheChecksumCommand)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsRead, {ReadReply({0x34, 0x12})});
    uint16_t checksum = 0;

    EXPECT_EQ(ReadDeviceChecksum(3, checksum), 0);
    EXPECT_EQ(checksum, 0x1234);
    // After the settling pause the port's ring is looked at (empty here)
    // before the command goes out; the command is confirmed as a byte write
    // is, by a poll 10 ms later that finds the channel idle.
    EXPECT_EQ(fake.trace, Join({{"cmd 05 00 0B 00 no-reply", "sleep 100", kPoll, "cmd 0F 00 03 00 02 41 3F reply 2",
                                 "sleep 10", kPoll, "sleep 300", kPoll, "sleep 30", "cmd 0F 00 02 02 02 48 reply 2",
                                 kPoll, "sleep 30", "sleep 30", kRead}}));
}

// The checksum command and the register read go out only when the brick
// takes them: one it refused (0xE0, the port not ready yet) is sent again
// once the channel is free, a command that ended in the bus error is sent
// again after a pause, and one that never goes out gives no checksum, never
// what the register held before.
TEST_F(ChecksumTest, ARefusedChecksumCommandIsSentAgainOrGivesNoChecksum)
{
    const Reply notReady = StatusReply(0, 0xE0);
    const Reply busError = StatusReply(0, 0xDD);
    const struct {
        const char* what;
        std::vector<Reply> writes;
        std::vector<Reply> polls;  // from the wait for the settled port on; then idle
        int result;
        int commandsSent;
        int readsSent;
    } cases[] = {
        {"command refused once", {WriteReply(0xE0)}, {notReady}, 0, 2, 1},
        {"command refused, the port never ready", {WriteReply(0xE0)}, std::vector<Reply>(10 + 20, notReady), -1, 1, 0},
        {"command refused at every send", {WriteReply(0xE0), WriteReply(0xE0), WriteReply(0xE0)}, {}, -1, 3, 0},
        {"command unanswered", {kUnwritten}, {}, -1, 1, 0},
        // The device slow to take the command: it goes out when sent again.
        {"command met the bus error once", {}, {StatusReply(0), busError}, 0, 2, 1},
        {"command in the bus error at every send", {}, {StatusReply(0), busError, busError, busError}, -1, 3, 0},
        {"register read refused once", {WriteReply(), WriteReply(0xE0)}, {}, 0, 1, 2},
        {"register read refused at every send", {WriteReply(), WriteReply(0xE0), WriteReply(0xE0), WriteReply(0xE0)},
         {}, -1, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.trace.clear();
        fake.Fallback(kLsGetStatus, StatusReply(0));
        fake.Script(kLsGetStatus, c.polls);
        fake.Script(kLsWrite, c.writes);
        fake.Script(kLsRead, {ReadReply({0x34, 0x12})});
        uint16_t checksum = 0xBEEF;
        EXPECT_EQ(ReadDeviceChecksum(3, checksum), c.result);
        EXPECT_EQ(checksum, c.result == 0 ? 0x1234 : 0xBEEF);
        EXPECT_EQ(TraceOf("cmd 0F 00 03 00 02 41 3F").size(), size_t(c.commandsSent));
        EXPECT_EQ(TraceOf("cmd 0F 00 02 02 02 48").size(), size_t(c.readsSent));
        EXPECT_EQ(TraceOf("cmd 10").size(), c.result == 0 ? 1u : 0u) << "nothing is read after a failed request";
    }
}

TEST_F(ChecksumTest, ChecksumOfATypeWithoutRegisterSendsNothing)
{
    uint16_t checksum = 0xBEEF;
    EXPECT_EQ(ReadDeviceChecksum(4, checksum), -2);
    EXPECT_EQ(checksum, 0xBEEF);
    EXPECT_TRUE(fake.trace.empty());
}

TEST_F(ChecksumTest, ChecksumWithoutDataLeavesTheValueUntouched)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsRead, {ReadReply({})});
    uint16_t checksum = 0xBEEF;
    EXPECT_EQ(ReadDeviceChecksum(3, checksum), -1);
    EXPECT_EQ(checksum, 0xBEEF);
}

}  // namespace
