// The three I2C transactions: the bytes of every direct command and the
// sleeps between them, on a scripted port.
#include "nxt/i2c_transactions.h"

#include "tests/nxt/link_fixture.h"

namespace {

const std::vector<std::string> kQueryPoll = {kPoll, "sleep 5"};
const std::vector<std::string> kWritePoll = {kPoll, "sleep 10"};
const std::vector<std::string> kIdlePoll = {kPoll, "sleep 30"};

// ---- I2CQueryByte ----------------------------------------------------------

TEST_F(LinkTest, QueryByteSendsTheRegisterUnlessItIsFF)
{
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Script(kLsRead, {ReadReply({0x5A}), ReadReply({0x11})});

    EXPECT_EQ(I2CQueryByte(0xFC, 0x3F), 0x5A);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 01 FC 3F reply 2"}, kQueryPoll, {kRead}}));

    fake.trace.clear();
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 0x11);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 01 01 FC reply 2"}, kQueryPoll, {kRead}}));
}

TEST_F(LinkTest, QueryByteTakesAReplyFirstSeenOnItsLastPoll)
{
    std::vector<Reply> statuses(20, StatusReply(0));
    statuses.push_back(StatusReply(1));
    fake.Script(kLsGetStatus, statuses);
    fake.Script(kLsRead, {ReadReply({0x11})});

    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 0x11);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 01 01 FC reply 2"}, Repeat(21, kQueryPoll), {kRead}}));
}

TEST_F(LinkTest, QueryByteGivesFFAfterTwentyOnePollsOfNothing)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Fallback(kLsRead, ReadReply({0x11}));

    EXPECT_EQ(I2CQueryByte(0xFC, 0x3F), -1);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 01 FC 3F reply 2"}, Repeat(21, kQueryPoll)}));
    EXPECT_EQ(nxtdriver::NowMs(), 21u * 5u);
}

TEST_F(LinkTest, QueryByteReadsTheReplyAsASignedByte)
{
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Script(kLsRead, {ReadReply({0xC8}), ReadReply({0xFF}), ReadReply({0x7F})});
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -56);
    // A device that answers 0xFF is the same as no answer.
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 127);
}

TEST_F(LinkTest, QueryByteOnAFailedStatusQueryReadsAndAFailedReadIsNoReply)
{
    // Every status query fails and reads as one byte ready, so the query
    // goes on to LSREAD after one poll. A read that is answered gives its
    // byte; one that is not gives no reply, not the byte an earlier reply
    // left in the shared area (a brick unplugged mid-transfer would
    // otherwise keep answering "ready").
    fake.Fallback(kLsGetStatus, kUnwritten);
    fake.Script(kLsRead, {kUnwritten, ReadReply({0x11}), kUnwritten});

    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 01 01 FC reply 2"}, kQueryPoll, {kRead}}));
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 0x11);
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(g_lsReadReply[3], 0x11);  // the shared area itself is never cleared
}

// ---- I2CWriteByte ----------------------------------------------------------

TEST_F(LinkTest, WriteByteStopsPollingOnceThePortIsIdle)
{
    fake.Script(kLsGetStatus, {StatusReply(1), StatusReply(0), StatusReply(1)});
    I2CWriteByte(g_nxtConnection, 0xFC, 0x3A);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 00 FC 3A reply 2"}, Repeat(2, kWritePoll)}));
}

TEST_F(LinkTest, WriteByteGivesUpAfterFourPollsOnAPortThatNeverGoesIdle)
{
    const std::vector<std::pair<const char*, Reply>> ports = {
        {"bytes ready", StatusReply(1)},
        {"status query fails", kUnwritten},
    };
    for (const auto& [name, status] : ports) {
        SCOPED_TRACE(name);
        fake.trace.clear();
        fake.Fallback(kLsGetStatus, status);
        nxtdriver::UseVirtualClock(true);
        I2CWriteByte(g_nxtConnection, 0xFC, 0x00);
        EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 00 FC 00 reply 2"}, Repeat(4, kWritePoll)}));
        EXPECT_EQ(nxtdriver::NowMs(), 40u);
    }
}

// ---- I2CReadRegister -------------------------------------------------------

TEST_F(LinkTest, ReadRegisterWaitsForAnIdlePortWritesWaitsAgainAndReads)
{
    fake.Script(kLsGetStatus, {StatusReply(2), StatusReply(0), StatusReply(3), StatusReply(0)});
    fake.Script(kLsRead, {ReadReply({0x34, 0x12})});
    uint8_t data[2] = {0xAA, 0xAA};

    EXPECT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), 0);
    EXPECT_EQ(Hex({data, data + 2}), "34 12");
    EXPECT_EQ(fake.trace, Join({Repeat(2, kIdlePoll), {"cmd 0F 00 02 02 02 48 reply 2"}, Repeat(2, kIdlePoll),
                                {"sleep 30", kRead}}));
}

TEST_F(LinkTest, ReadRegisterCountsAnyBytesReadAsSuccess)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsRead, {ReadReply({0x34})});
    uint8_t data[2] = {0xAA, 0xAA};
    EXPECT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), 0);
    // Two bytes are copied whatever the count: the second is the reply's padding.
    EXPECT_EQ(Hex({data, data + 2}), "34 00");
}

TEST_F(LinkTest, ReadRegisterOfNothingGivesMinusOneAndZeros)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsRead, {ReadReply({})});
    uint8_t data[2] = {0xAA, 0xAA};
    EXPECT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), -1);
    EXPECT_EQ(Hex({data, data + 2}), "00 00");
    EXPECT_EQ(fake.trace.back(), kRead);
}

TEST_F(LinkTest, ReadRegisterWhoseReadFailsReadsNothingWhateverTheSharedAreaHolds)
{
    fake.Fallback(kLsGetStatus, StatusReply(0));
    fake.Script(kLsRead, {ReadReply({0x34, 0x12}), kUnwritten});
    uint8_t data[2] = {0xAA, 0xAA};
    ASSERT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), 0);
    // The second read gets no reply: the area still says "2 bytes read".
    EXPECT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), -1);
    EXPECT_EQ(Hex({data, data + 2}), "00 00");
}

TEST_F(LinkTest, ReadRegisterGivesUpAfterAHundredPollsOfAPortThatNeverGoesIdle)
{
    struct BoundCase {
        const char* name;
        std::vector<Reply> statuses;  // before the fallback takes over
        Reply fallback;
        std::vector<std::string> trace;
    };
    const std::vector<BoundCase> cases = {
        {"busy before the write", {}, StatusReply(1), Repeat(100, kIdlePoll)},
        {"status query fails before the write", {}, kUnwritten, Repeat(100, kIdlePoll)},
        {"busy after the write", {StatusReply(0)}, StatusReply(2),
         Join({kIdlePoll, {"cmd 0F 00 02 02 02 48 reply 2"}, Repeat(100, kIdlePoll)})},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.trace.clear();
        fake.Script(kLsGetStatus, c.statuses);
        fake.Fallback(kLsGetStatus, c.fallback);
        fake.Fallback(kLsRead, ReadReply({0x34, 0x12}));
        uint8_t data[2] = {0xAA, 0xAA};
        EXPECT_EQ(I2CReadRegister(g_nxtConnection, 0x02, 0x48, 2, data), -1);
        EXPECT_EQ(Hex({data, data + 2}), "00 00");
        EXPECT_EQ(fake.trace, c.trace);
    }
}

}  // namespace
