// The direct commands: their bytes, reply flags, capacities and the presets
// of their reply buffers, and what a reply the driver never wrote reads as.
#include "nxt/direct_commands.h"

#include "driver/telegram.h"
#include "tests/nxt/link_fixture.h"

#include <cstring>
#include <functional>

namespace {

using nxtdriver::kSensorPort1;

// One command with everything it should leave in the fake. Both lists are compared whole, so an
// extra command or a missing reply buffer fails the case just as a wrong byte does.
struct CommandCase {
    const char* name;
    std::function<void(NxtConnection*)> send;
    std::vector<std::string> trace;
    std::vector<std::string> presets;
};

TEST_F(LinkTest, EachDirectCommandSendsItsBytesWithItsReplyBuffer)
{
    const uint8_t transmit[] = {0x02, 0x42, 0x07};
    const std::vector<CommandCase> cases = {
        {"SETINPUTMODE", SetPort1LowSpeed, {"cmd 05 00 0B 00 no-reply"}, {}},
        {"KEEPALIVE", KeepAlive, {"cmd 0D no-reply"}, {}},
        {"LSGETSTATUS", [](NxtConnection* c) { LSGetStatus(c, kSensorPort1); }, {"cmd 0E 00 reply 3"}, {"01 01 01"}},
        {"LSWRITE", [&](NxtConnection* c) { static_cast<void>(LSWrite(c, kSensorPort1, transmit, 0, 3)); },
         {"cmd 0F 00 03 00 02 42 07 reply 2"}, {"01 01"}},
        {"LSWRITE read", [&](NxtConnection* c) { static_cast<void>(LSWrite(c, kSensorPort1, transmit, 2, 2)); },
         {"cmd 0F 00 02 02 02 42 reply 2"}, {"01 01"}},
        {"LSREAD", [](NxtConnection* c) { LSRead(c, kSensorPort1); }, {"cmd 10 00 reply 19"},
         {"01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.trace.clear();
        fake.presets.clear();
        c.send(g_nxtConnection);
        EXPECT_EQ(fake.trace, c.trace);
        EXPECT_EQ(fake.presets, c.presets);
    }
}

TEST_F(LinkTest, LSGetStatusReadsBytesReadyAndAFailedQueryAsOne)
{
    fake.Script(kLsGetStatus, {StatusReply(0), StatusReply(7), kUnwritten, StatusReply(255)});
    EXPECT_EQ(LSGetStatus(g_nxtConnection, kSensorPort1), 0);
    EXPECT_EQ(LSGetStatus(g_nxtConnection, kSensorPort1), 7);
    EXPECT_EQ(LSGetStatus(g_nxtConnection, kSensorPort1), 1);
    EXPECT_EQ(LSGetStatus(g_nxtConnection, kSensorPort1), 255);
}

TEST_F(LinkTest, LSReadFillsTheSharedReplyAndAFailedReadLeavesItAsItWas)
{
    fake.Script(kLsRead, {ReadReply({0x34, 0x12}), kUnwritten});
    uint8_t* reply = LSRead(g_nxtConnection, kSensorPort1);
    EXPECT_EQ(reply, g_lsReadReply);
    EXPECT_EQ(Hex({reply, reply + 6}), "10 00 02 34 12 00");

    LSRead(g_nxtConnection, kSensorPort1);
    EXPECT_EQ(Hex({g_lsReadReply, g_lsReadReply + 6}), "10 00 02 34 12 00");
    // The second read's buffer was the first read's reply, not a fresh preset.
    EXPECT_EQ(fake.presets.back().substr(0, 17), "10 00 02 34 12 00");
}

// A brick that misses a call now and then but answers in between is kept:
// only unanswered calls in a row count, so a long transfer with a few
// scattered timeouts goes on, and three misses in a row lose the brick. Each
// call of a sequence: m a status poll that gets no reply, a one that gets
// its reply, e one whose reply carries an error status (still an answer),
// k a KEEPALIVE, which asks for no reply and so proves nothing. Below each
// call, whether the brick is lost after it (L) or not (-).
TEST_F(LinkTest, OnlyUnansweredCallsInARowLoseTheBrick)
{
    const struct {
        const char* calls;
        const char* lostAfter;
    } cases[] = {
        {"mmamm", "-----"},
        {"mmm", "--L"},
        {"mmammm", "-----L"},
        {"mamamama", "--------"},
        {"mmemm", "-----"},
        {"mmkm", "---L"},
        {"kkkk", "----"},
        {"mmmm", "--LL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        ASSERT_EQ(std::strlen(c.calls), std::strlen(c.lostAfter));
        *g_nxtConnection = NxtConnection();
        g_nxtConnection->nxt = &fake;
        for (size_t call = 0; c.calls[call] != '\0'; ++call) {
            const char kind = c.calls[call];
            if (kind == 'k') {
                KeepAlive(g_nxtConnection);
            } else {
                fake.Script(kLsGetStatus, {kind == 'm' ? kUnwritten : StatusReply(0, kind == 'e' ? 0xE0 : 0x00)});
                LSGetPortStatus(g_nxtConnection, kSensorPort1);
            }
            EXPECT_EQ(BrickLost(g_nxtConnection), c.lostAfter[call] == 'L') << "after call " << call + 1;
        }
    }
}

// The program commands as the brick answers them: a name up to its NUL or
// all twenty characters, 0xEC for none, and a brick that does not tell.
TEST_F(LinkTest, GetCurrentProgramNameTellsWhetherOneRunsAndStopProgramWhetherItStopped)
{
    auto nameReply = [](uint8_t status, const std::string& name) {
        std::vector<uint8_t> reply = {0x11, status};
        for (size_t i = 0; i < 20; ++i)
            reply.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
        return Reply(reply);
    };
    const struct {
        const char* what;
        Reply reply;
        bool answered;
        bool running;
        std::string name;
    } cases[] = {
        {"a program", nameReply(0x00, "sensor.rxe"), true, true, "sensor.rxe"},
        {"a name of twenty characters", nameReply(0x00, "twenty-characters.rx"), true, true, "twenty-characters.rx"},
        {"none", nameReply(0xEC, ""), true, false, ""},
        {"another status", nameReply(0xBF, "x.rxe"), false, false, ""},
        {"no reply", kUnwritten, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.trace.clear();
        fake.Script(nxtdriver::kOpGetCurrentProgramName, {c.reply});
        const ProgramOnBrick program = GetCurrentProgramName(g_nxtConnection);
        EXPECT_EQ(fake.trace, std::vector<std::string>{"cmd 11 reply 22"});
        EXPECT_EQ(program.answered, c.answered);
        EXPECT_EQ(program.running, c.running);
        EXPECT_EQ(program.name, c.name);
    }

    fake.trace.clear();
    fake.Script(nxtdriver::kOpStopProgram, {Reply({0x01, 0x00}), Reply({0x01, 0xEC}), kUnwritten});
    EXPECT_TRUE(StopProgram(g_nxtConnection));
    EXPECT_FALSE(StopProgram(g_nxtConnection));
    EXPECT_FALSE(StopProgram(g_nxtConnection));
    EXPECT_EQ(fake.trace, Repeat(3, {"cmd 01 reply 2"}));
}

}  // namespace
