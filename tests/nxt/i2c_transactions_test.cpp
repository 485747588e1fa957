// The three I2C transactions: the bytes of every direct command and the
// sleeps between them, on a scripted port.
#include "nxt/i2c_transactions.h"

#include "tests/nxt/link_fixture.h"

namespace {

const std::vector<std::string> kQueryPoll = {kPoll, "sleep 5"};
const std::vector<std::string> kWritePoll = {kPoll, "sleep 10"};
const std::vector<std::string> kIdlePoll = {kPoll, "sleep 30"};
const std::vector<std::string> kFastPoll = {kPoll, "sleep 1"};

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

TEST_F(LinkTest, QueryByteEndsAtAStatusQueryWithoutReplyAndAFailedReadIsNoReply)
{
    // A status query the brick never answers ends the query at once: the
    // brick is not answering, and every further poll would cost its timeout.
    fake.Script(kLsGetStatus, {kUnwritten});
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 01 01 FC reply 2"}, kQueryPoll}));

    // A read that is answered gives its byte; one that is not gives no
    // reply, not the byte an earlier reply left in the shared area (a brick
    // unplugged mid-transfer would otherwise keep answering "ready").
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Script(kLsRead, {kUnwritten, ReadReply({0x11}), kUnwritten});
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 0x11);
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(g_lsReadReply[3], 0x11);  // the shared area itself is never cleared
}

TEST_F(LinkTest, QueryByteWhoseWriteIsRefusedAsksNothingAndPollsNothing)
{
    // Refused (a program on the brick holds the channel): no reply, and no
    // poll that could take that program's byte for the device's.
    fake.Script(kLsWrite, {WriteReply(0xE0)});
    fake.Fallback(kLsGetStatus, StatusReply(1));
    fake.Fallback(kLsRead, ReadReply({0x11}));
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(fake.trace, std::vector<std::string>{"cmd 0F 00 01 01 FC reply 2"});
    EXPECT_FALSE(g_nxtConnection->answerUncollected);

    // An earlier query's byte still to come stays to be collected.
    fake.trace.clear();
    g_nxtConnection->answerUncollected = true;
    fake.Script(kLsGetStatus, {StatusReply(0, 0x20)});
    fake.Script(kLsWrite, {WriteReply(0xE0)});
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), -1);
    EXPECT_EQ(fake.trace, (std::vector<std::string>{kPoll, "cmd 0F 00 01 01 FC reply 2"}));
    EXPECT_TRUE(g_nxtConnection->answerUncollected);
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF), 0x11);
}

TEST_F(LinkTest, QueryByteWaitsForTheEndOfItsTransaction)
{
    // Bytes left in the ring show as bytes ready while the transaction is
    // still pending: the query waits until it is over, then takes the
    // oldest byte (an answer an earlier query gave up waiting for).
    fake.Script(kLsGetStatus, {StatusReply(1, 0x20), StatusReply(2, 0x20), StatusReply(2)});
    fake.Script(kLsRead, {ReadReply({0x14, 0x11})});
    EXPECT_EQ(I2CQueryByte(0xFC, 0x3F), 0x14);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 01 FC 3F reply 2"}, Repeat(3, kQueryPoll), {kRead}}));

    // With no device the transaction ends in the bus error: the stale byte
    // is never taken for an answer.
    fake.trace.clear();
    fake.Fallback(kLsGetStatus, StatusReply(1, 0xDD));
    EXPECT_EQ(I2CQueryByte(0xFC, 0x3F), -1);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 01 FC 3F reply 2"}, Repeat(21, kQueryPoll)}));
}

TEST_F(LinkTest, FastQueryPollsEveryMillisecondAndReadsAsSoonAsTheReplyIsThere)
{
    fake.Script(kLsGetStatus, {StatusReply(0, 0x20), StatusReply(0, 0x20), StatusReply(1)});
    fake.Script(kLsRead, {ReadReply({0x11})});
    EXPECT_EQ(I2CQueryByte(0xFC, 0xFF, LinkPace::Fast), 0x11);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 01 01 FC reply 2"}, Repeat(2, kFastPoll), {kPoll, kRead}}));

    // Nothing comes: no reply after the standard pace's 105 ms of sleep.
    fake.trace.clear();
    fake.Fallback(kLsGetStatus, StatusReply(0));
    const uint64_t start = nxtdriver::NowMs();
    EXPECT_EQ(I2CQueryByte(0xFC, 0x3F, LinkPace::Fast), -1);
    EXPECT_EQ(fake.trace, Join({{"cmd 0F 00 02 01 FC 3F reply 2"}, Repeat(105, kFastPoll)}));
    EXPECT_EQ(nxtdriver::NowMs() - start, 105u);
}

// ---- I2CWriteByte ----------------------------------------------------------

TEST_F(LinkTest, WriteByteIsConfirmedByTheChannelGoingIdle)
{
    // The standard pace sleeps 10 ms before each poll; the wide pace 10 ms
    // after every poll; the fast pace 4 ms, then 1 ms between polls. Only
    // the wide pace sleeps after the poll that ends the wait.
    const std::string write = "cmd 0F 00 02 00 FC 3A reply 2";
    const std::vector<std::string> standardPoll = {"sleep 10", kPoll};
    const LinkPace standard = LinkPace::Standard;
    const LinkPace wide = LinkPace::Wide;
    const LinkPace fast = LinkPace::Fast;
    struct Case {
        const char* what;
        LinkPace pace;
        std::vector<Reply> writes;
        std::vector<Reply> statuses;
        ByteWrite result;
        std::vector<std::string> trace;
        bool metBusError;
    };
    const Case cases[] = {
        {"idle at the first poll", standard, {WriteReply()}, {StatusReply(0)}, ByteWrite::Confirmed,
         Join({{write}, standardPoll}), false},
        {"pending, then idle", standard, {WriteReply()}, {StatusReply(0, 0x20), StatusReply(0)}, ByteWrite::Confirmed,
         Join({{write}, Repeat(2, standardPoll)}), false},
        {"refused while busy: sent again once the channel is idle", standard,
         {WriteReply(0xE0), WriteReply()},
         {StatusReply(0, 0x20), StatusReply(0), StatusReply(0, 0x20), StatusReply(0)},
         ByteWrite::ConfirmedAfterRefusal,
         Join({{write}, Repeat(2, standardPoll), {write}, Repeat(2, standardPoll)}), false},
        {"refused at every send", standard, {WriteReply(0xE0), WriteReply(0xE0), WriteReply(0xE0)}, {StatusReply(0)},
         ByteWrite::NotDelivered, Join({{write}, standardPoll, {write}, standardPoll, {write}, standardPoll}), false},
        // A byte that ends in the bus error never reached the device: it is
        // sent again after a pause, three sends in all.
        {"ends in the bus error at every send", standard, {WriteReply()}, {StatusReply(0, 0x20), StatusReply(0, 0xDD)},
         ByteWrite::NotDelivered,
         Join({{write}, Repeat(2, standardPoll), {"sleep 10", write}, standardPoll, {"sleep 10", write}, standardPoll}),
         true},
        {"ends in the bus error, then taken when sent again", standard, {WriteReply()},
         {StatusReply(0, 0x20), StatusReply(0, 0xDD), StatusReply(0, 0x20), StatusReply(0)},
         ByteWrite::ConfirmedAfterBusError,
         Join({{write}, Repeat(2, standardPoll), {"sleep 10", write}, Repeat(2, standardPoll)}), true},
        {"never idle: given up after 20 polls", standard, {WriteReply()}, {StatusReply(0, 0x20)},
         ByteWrite::NotDelivered, Join({{write}, Repeat(20, standardPoll), {"sleep 10"}}), false},
        {"the write gets no reply", standard, {kUnwritten}, {StatusReply(0)}, ByteWrite::NoReply, {write}, false},
        {"the status query gets no reply", standard, {WriteReply()}, {kUnwritten}, ByteWrite::NoReply,
         Join({{write}, standardPoll}), false},
        {"wide: pending, then idle", wide, {WriteReply()}, {StatusReply(0, 0x20), StatusReply(0)},
         ByteWrite::Confirmed, Join({{write}, Repeat(2, kWritePoll)}), false},
        {"wide: ends in the bus error, then taken when sent again", wide, {WriteReply()},
         {StatusReply(0, 0xDD), StatusReply(0)}, ByteWrite::ConfirmedAfterBusError,
         Join({{write}, kWritePoll, {"sleep 10", write}, kWritePoll}), true},
        {"wide: never idle: given up after 20 polls", wide, {WriteReply()}, {StatusReply(0, 0x20)},
         ByteWrite::NotDelivered, Join({{write}, Repeat(20, kWritePoll)}), false},
        {"fast: pending twice, then idle", fast, {WriteReply()},
         {StatusReply(0, 0x20), StatusReply(0, 0x20), StatusReply(0)}, ByteWrite::Confirmed,
         Join({{write, "sleep 4"}, Repeat(2, kFastPoll), {kPoll}}), false},
        {"fast: refused, sent again once idle", fast, {WriteReply(0xE0), WriteReply()},
         {StatusReply(0, 0x20), StatusReply(0), StatusReply(0)}, ByteWrite::ConfirmedAfterRefusal,
         Join({{write, "sleep 4"}, kFastPoll, {kPoll, write, "sleep 4", kPoll}}), false},
        // Sent again after the bus error, a byte is confirmed at the
        // standard pace: the next byte must not follow it sooner.
        {"fast: ends in the bus error at every send", fast, {WriteReply()},
         {StatusReply(0, 0x20), StatusReply(0, 0xDD)}, ByteWrite::NotDelivered,
         Join({{write, "sleep 4"}, kFastPoll,
               {kPoll, "sleep 10", write}, standardPoll, {"sleep 10", write}, standardPoll}),
         true},
        {"fast: never idle: given up after the standard pace's 200 ms of sleep", fast, {WriteReply()},
         {StatusReply(0, 0x20)}, ByteWrite::NotDelivered, Join({{write, "sleep 4"}, Repeat(196, kFastPoll)}), false},
        {"fast: the status query gets no reply", fast, {WriteReply()}, {kUnwritten}, ByteWrite::NoReply,
         Join({{write, "sleep 4"}, {kPoll}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.trace.clear();
        fake.Script(kLsWrite, c.writes);
        fake.Script(kLsGetStatus, c.statuses);
        fake.Fallback(kLsGetStatus, c.statuses.back());
        bool metBusError = !c.metBusError;
        EXPECT_EQ(I2CWriteByte(g_nxtConnection, 0xFC, 0x3A, c.pace, &metBusError), c.result);
        EXPECT_EQ(fake.trace, c.trace);
        EXPECT_EQ(metBusError, c.metBusError);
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

TEST_F(LinkTest, ReadRegisterGivesUpAfterAHundredPollsOfAPortThatNeverGoesIdleOrAtAStatusWithoutReply)
{
    struct BoundCase {
        const char* name;
        std::vector<Reply> statuses;  // before the fallback takes over
        Reply fallback;
        std::vector<std::string> trace;
    };
    const std::vector<BoundCase> cases = {
        {"busy before the write", {}, StatusReply(1), Repeat(100, kIdlePoll)},
        {"status query fails before the write", {}, kUnwritten, kIdlePoll},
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
