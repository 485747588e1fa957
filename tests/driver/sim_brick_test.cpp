// The simulated brick's answers and its low-speed port, on the virtual
// clock. The USB round trip is set to 0 so each test moves time itself.
#include "driver/sim_brick.h"

#include "driver/clock.h"
#include "driver/status_codes.h"
#include "tests/driver/scripted_device.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nxtdriver;
using Bytes = std::vector<uint8_t>;

namespace {

// The reply of a timed-out read, so a test can compare it like a reply.
const Bytes kNoReply = {};

// Tests adjust settings first, then talk to the brick through Send and its shorthands, which build
// it on first use. Nothing happens between telegrams unless a test advances the clock, so timing
// can be checked to the millisecond. The device's record shows what actually reached the bus.
class SimBrickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseVirtualClock(true);
        settings.timings.usbRoundTripMs = 0;
    }
    void TearDown() override { UseVirtualClock(false); }

    SimBrick& Brick()
    {
        // Built on the first call, not in SetUp, so that a test's changes to settings take effect.
        // Until then device is null, and times that count from the brick's creation have not
        // begun.
        if (!brick) {
            brick = std::make_unique<SimBrick>(settings);
            // Answers 0x34, 0x12, 0x56 to address 0x02; a longer read continues with the device's
            // filler bytes.
            auto scripted = std::make_unique<ScriptedDevice>(0x02, Bytes{0x34, 0x12, 0x56});
            device = scripted.get();
            brick->PlugDevice(0, std::move(scripted));
        }
        return *brick;
    }

    // One telegram and whatever reply it gets.
    Bytes Send(const Bytes& telegram)
    {
        // The reply is fetched at once, so no reply is left over to hold up the next telegram.
        // Tests that expect Receive to fail, or want a reply left unread, call the brick directly.
        EXPECT_EQ(Brick().Receive(telegram.data(), telegram.size()), kStatusSuccess);
        uint8_t buffer[64];
        const int length = Brick().TakeReply(buffer, sizeof buffer);
        if (length == kStatusTimeout)
            return kNoReply;
        EXPECT_GT(length, 0);
        // EXPECT_GT does not end the function, so a negative length is raised to 0 here to keep
        // the range valid.
        return Bytes(buffer, buffer + std::max(length, 0));
    }

    Bytes Status() { return Send({0x00, 0x0E, 0x00}); }
    Bytes Write(Bytes tx, uint8_t rxLength)
    {
        // The announced length always matches tx; a test of a wrong length has to spell out its
        // telegram.
        Bytes telegram = {0x00, 0x0F, 0x00, static_cast<uint8_t>(tx.size()), rxLength};
        telegram.insert(telegram.end(), tx.begin(), tx.end());
        return Send(telegram);
    }
    Bytes Read() { return Send({0x00, 0x10, 0x00}); }
    void LowSpeed9V() { Send({0x80, 0x05, 0x00, 0x0B, 0x00}); }
    // Port 1 set up and past its invalid window.
    void ReadyPort()
    {
        LowSpeed9V();
        // One more than the window, because its last millisecond still counts as invalid: with 20
        // ms, the port is usable at 21.
        AdvanceVirtualClock(settings.timings.typeChangeInvalidMs + 1);
    }
    // Time for a transaction of `busBytes` bytes to land and finish.
    void WaitForTransaction(unsigned busBytes)
    {
        // Bus bytes are the ones sent plus, for a read, the repeated address and the ones
        // received. Sending 2 and reading 1 gives 4, so the wait is 2 + 4 + 1 = 7 ms.
        AdvanceVirtualClock(settings.timings.transactionStartMs + busBytes + settings.timings.transactionDoneMs);
    }

    SimBrickSettings settings;
    std::unique_ptr<SimBrick> brick;
    ScriptedDevice* device = nullptr;
};

Bytes LsReadReply(uint8_t status, Bytes data)
{
    // The count is taken before the padding: data {0x34, 0x12} gives count 2, yet 16 data bytes
    // follow, for 20 bytes in all.
    Bytes reply = {0x02, 0x10, status, static_cast<uint8_t>(data.size())};
    data.resize(16, 0);
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

}  // namespace

TEST_F(SimBrickTest, AnswersAsABrickDoes)
{
    settings.batteryMillivolts = 9000;
    settings.sleepAfterMinutes = 10;
    struct Case {
        const char* what;
        Bytes telegram;
        Bytes reply;
    };
    // Numbers come low byte first: 9000 mV is 0x2328, hence 0x28 0x23, and 600000 ms is
    // 0x000927C0. The version reply puts minor before major, so 0x1C 0x01 is firmware 1.28. Ports
    // count from 0, which makes 4 the first one out of range; its error replies stop after the
    // status byte.
    const Case cases[] = {
        {"battery", {0x00, 0x0B}, {0x02, 0x0B, 0x00, 0x28, 0x23}},
        {"keepalive: sleep limit 600000 ms", {0x00, 0x0D}, {0x02, 0x0D, 0x00, 0xC0, 0x27, 0x09, 0x00}},
        {"version", {0x01, 0x88}, {0x02, 0x88, 0x00, 0x7C, 0x01, 0x1C, 0x01}},
        {"unknown direct opcode", {0x00, 0x2A}, {0x02, 0x2A, 0xBE}},
        {"set input mode", {0x00, 0x05, 0x01, 0x07, 0x00}, {0x02, 0x05, 0x00}},
        {"set input mode, port 4", {0x00, 0x05, 0x04, 0x0B, 0x00}, {0x02, 0x05, 0xC0}},
        {"status, port 4: three bytes", {0x00, 0x0E, 0x04}, {0x02, 0x0E, 0xC0}},
        {"write, port 4", {0x00, 0x0F, 0x04, 0x01, 0x00, 0x02}, {0x02, 0x0F, 0xC0}},
        {"read, port 7: three bytes", {0x00, 0x10, 0x07}, {0x02, 0x10, 0xC0}},
        {"no reply bit, direct", {0x80, 0x0B}, kNoReply},
        {"no reply bit, system", {0x81, 0x88}, kNoReply},
        {"unknown type byte", {0x05, 0x0B}, kNoReply},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.telegram), c.reply) << c.what;

    const Bytes info = Send({0x01, 0x9B});
    ASSERT_EQ(info.size(), 33u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 7), (Bytes{0x02, 0x9B, 0x00, 'N', 'X', 'T', 0x00}));
    // The name field takes 15 bytes from offset 3, so the address starts at 18.
    EXPECT_EQ(Bytes(info.begin() + 18, info.begin() + 25), (Bytes{0x00, 0x16, 0x53, 0x0A, 0x0B, 0x0C, 0x00}));
}

TEST_F(SimBrickTest, LowSpeedCommandsNeedTheLowSpeedType)
{
    // On an unset port the status reply keeps its ready count and the read reply its 16 data
    // bytes, while a refused write is just three bytes.
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0xE0, 0x00}));
    EXPECT_EQ(Write({0x02, 0x42}, 2), (Bytes{0x02, 0x0F, 0xE0}));
    EXPECT_EQ(Read(), LsReadReply(0xE0, {}));

    // A touch sensor's type is no low-speed type either.
    Send({0x80, 0x05, 0x00, 0x01, 0x20});
    // Long enough for the window after the type change to close, so the refusal below is due to
    // the type alone.
    AdvanceVirtualClock(100);
    EXPECT_EQ(Write({0x02, 0x42}, 2), (Bytes{0x02, 0x0F, 0xE0}));
    EXPECT_TRUE(device->transactions.empty());
}

TEST_F(SimBrickTest, ChangeOfTypeOpensAnInvalidWindowAndTheSameTypeAgainDoesNot)
{
    LowSpeed9V();
    AdvanceVirtualClock(20);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0xE0, 0x00}));
    AdvanceVirtualClock(1);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));

    // The search sends the type before every query.
    LowSpeed9V();
    // Accepted with no time passed since the type was sent again, so the port never became
    // invalid.
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
    // Lets the transaction finish; otherwise the 0xE0 below could come from a busy channel instead
    // of the new window.
    WaitForTransaction(4);

    // LOWSPEED (no 9 V) is another type: the window opens again.
    Send({0x80, 0x05, 0x00, 0x0A, 0x00});
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0}));
    AdvanceVirtualClock(21);
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
}

TEST_F(SimBrickTest, ReadTransactionIsPendingUntilItsBytesLandAndLSReadUsesThemUp)
{
    ReadyPort();
    EXPECT_EQ(Write({0x02, 0x42}, 2), (Bytes{0x02, 0x0F, 0x00}));
    // 2 tx bytes + address again + 2 rx bytes = 5 ms on the bus, after 2 ms
    // of start-up; the device has not been spoken to yet.
    AdvanceVirtualClock(6);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    // Reading too early returns no bytes and does not disturb the transaction, which still
    // completes below.
    EXPECT_EQ(Read(), LsReadReply(0x20, {}));
    EXPECT_TRUE(device->transactions.empty());
    AdvanceVirtualClock(1);
    // The done step: still pending, the bytes already ready.
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x20, 0x02}));
    ASSERT_EQ(device->transactions.size(), 1u);
    EXPECT_EQ(device->transactions[0].tx, (Bytes{0x02, 0x42}));
    EXPECT_EQ(device->transactions[0].rxLength, 2u);
    AdvanceVirtualClock(1);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x02}));
    EXPECT_EQ(Read(), LsReadReply(0x00, {0x34, 0x12}));
    // The first read took both bytes out, so a second one finds none and the ready count falls to
    // 0.
    EXPECT_EQ(Read(), LsReadReply(0x00, {}));
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
}

TEST_F(SimBrickTest, WriteWhileBusyOrTooLongIsRefused)
{
    ReadyPort();
    // Both directions are limited to 16 bytes. None of these refusals occupies the channel, or the
    // 16-byte write after them would be refused as busy.
    EXPECT_EQ(Write(Bytes(17, 0x02), 0), (Bytes{0x02, 0x0F, 0xED}));
    EXPECT_EQ(Write({0x02}, 17), (Bytes{0x02, 0x0F, 0xED}));
    // Announcing more bytes than the telegram holds.
    EXPECT_EQ(Send({0x00, 0x0F, 0x00, 0x03, 0x00, 0x02, 0x42}), (Bytes{0x02, 0x0F, 0xED}));

    EXPECT_EQ(Write(Bytes(16, 0x02), 0), (Bytes{0x02, 0x0F, 0x00}));
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0}));
    // A write without a read has no repeated address, so 16 bytes cost 16 ms.
    WaitForTransaction(16);
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
    // The write just accepted has not reached the device yet and the refused ones never do, which
    // leaves the 16-byte one.
    EXPECT_EQ(device->transactions.size(), 1u);
}

TEST_F(SimBrickTest, AddressNobodyAcknowledgesLeavesTheChannelInErrorUntilTheNextWrite)
{
    ReadyPort();
    EXPECT_EQ(Write({0xFC, 0x3F}, 1), (Bytes{0x02, 0x0F, 0x00}));
    // The firmware sends it four times in all, a tick apart, before it
    // gives up: 2 ms to start, then 4 ms on the bus and 1 ms for each.
    WaitForTransaction(4);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    // 7 ms have passed and 14 more make 21: 2 to start, three attempts of 5 ms, and the 4 bus
    // bytes of the fourth. The error shows without waiting for the last attempt's closing
    // millisecond.
    AdvanceVirtualClock(3 * 5 - 1);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0xDD, 0x00}));
    AdvanceVirtualClock(100);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0xDD, 0x00}));
    // Reading does not clear the error, nor did the 100 ms before it.
    EXPECT_EQ(Read(), LsReadReply(0xDD, {}));

    // An accepted LSWRITE clears the error.
    EXPECT_EQ(Write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    WaitForTransaction(4);
    EXPECT_EQ(Read(), LsReadReply(0x00, {0x34}));
}

TEST_F(SimBrickTest, ChangeOfTypeDuringATransactionEndsInError)
{
    ReadyPort();
    EXPECT_EQ(Write({0x02, 0x42}, 2), (Bytes{0x02, 0x0F, 0x00}));
    Send({0x80, 0x05, 0x00, 0x0A, 0x00});
    // Past the 21 ms of the new type's window, so the status shows the aborted transaction and not
    // an invalid port.
    AdvanceVirtualClock(30);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0xDD, 0x00}));
    EXPECT_TRUE(device->transactions.empty());
}

TEST_F(SimBrickTest, LeftOverBytesComeFirstAndSixteenBytesReadAsNone)
{
    ReadyPort();
    Write({0x02, 0x42}, 2);
    // 2 sent, the address again and 2 received make 5; the 3-byte read below makes 6. Neither
    // result is read in between, so 2 + 3 = 5 bytes wait.
    WaitForTransaction(5);
    Write({0x02, 0x42}, 3);
    WaitForTransaction(6);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x05}));
    EXPECT_EQ(Read(), LsReadReply(0x00, {0x34, 0x12, 0x34, 0x12, 0x56}));

    // The ring holds 16 bytes and counts modulo 16.
    Write({0x02, 0x00}, 16);
    // The ring was emptied just above, so exactly 16 bytes arrive, and 16 modulo 16 is the 0 that
    // both replies report.
    WaitForTransaction(19);
    EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(Read(), LsReadReply(0x00, {}));
}

TEST_F(SimBrickTest, EachTelegramCostsTheUsbRoundTripOfVirtualTime)
{
    settings.timings.usbRoundTripMs = 1;
    const uint64_t start = NowMs();
    Send({0x00, 0x0B});
    // Asks for no reply and still costs its millisecond: the time is charged per telegram, not per
    // answer.
    Send({0x80, 0x0D});
    EXPECT_EQ(NowMs() - start, 2u);
}

TEST_F(SimBrickTest, BrickOnTheBusFromItsTimeAndUntilItIsGone)
{
    settings.appearsAtMs = 500;
    EXPECT_FALSE(Brick().OnBus());
    AdvanceVirtualClock(500);
    EXPECT_TRUE(Brick().OnBus());

    // A second brick, since the first has already been built from its own settings.
    SimBrickSettings absent;
    absent.present = false;
    EXPECT_FALSE(SimBrick(absent).OnBus());
}

TEST_F(SimBrickTest, BrickGoneAfterItsCommands)
{
    settings.faults.goneAfterCommands = 2;
    EXPECT_EQ(Send({0x00, 0x0B}).size(), 5u);
    EXPECT_EQ(Send({0x00, 0x0B}).size(), 5u);
    const uint8_t battery[] = {0x00, 0x0B};
    // Called directly because Send expects Receive to succeed.
    EXPECT_EQ(Brick().Receive(battery, 2), kStatusDeviceGone);
    uint8_t buffer[64];
    EXPECT_EQ(Brick().TakeReply(buffer, sizeof buffer), kStatusDeviceGone);
    EXPECT_FALSE(Brick().OnBus());
}

TEST_F(SimBrickTest, FailingStatusPollsGetNoReply)
{
    // The count starts at 1, so polls 2 and 3 fail while 1 and 4 are answered. The telegram
    // ReadyPort sends is not a poll and does not count.
    settings.faults.statusPollFailFirst = 2;
    settings.faults.statusPollFailCount = 2;
    ReadyPort();
    EXPECT_EQ(Status().size(), 4u);
    EXPECT_EQ(Status(), kNoReply);
    EXPECT_EQ(Status(), kNoReply);
    EXPECT_EQ(Status().size(), 4u);
    // Other commands are not affected.
    EXPECT_EQ(Send({0x00, 0x0B}).size(), 5u);
}

TEST_F(SimBrickTest, SleepTimerSwitchesTheBrickOffWithoutKeepAlive)
{
    settings.sleepAfterMinutes = 1;
    // Creates the brick now, so its one-minute timer starts before the clock moves.
    Brick();
    AdvanceVirtualClock(50000);
    // Restarts the timer at 50 s, even though it asks for no reply. The brick now switches off at
    // 110 s: still on at 109 s, gone one second later.
    Send({0x80, 0x0D});
    AdvanceVirtualClock(59000);
    EXPECT_TRUE(Brick().OnBus());
    // Ordinary traffic does not count.
    Send({0x00, 0x0B});
    AdvanceVirtualClock(1000);
    EXPECT_FALSE(Brick().OnBus());
}

TEST_F(SimBrickTest, UnreadReplyStaysForTheNextReadUntilAReset)
{
    const uint8_t battery[] = {0x00, 0x0B};
    const uint8_t version[] = {0x01, 0x88};
    EXPECT_EQ(Brick().Receive(battery, 2), kStatusSuccess);
    EXPECT_EQ(Brick().Receive(version, 2), kStatusSuccess);
    uint8_t buffer[64];
    EXPECT_EQ(Brick().TakeReply(buffer, sizeof buffer), 5);
    EXPECT_EQ(buffer[1], 0x0B);
    Brick().ResetUsb();
    EXPECT_EQ(Brick().TakeReply(buffer, sizeof buffer), kStatusTimeout);
}

namespace {

// Records every attempt on the bus, whatever its address, and acknowledges
// only the addresses it is given; reads get 0x5A.
class BusRecorder : public SimI2CDevice {
public:
    explicit BusRecorder(Bytes acknowledged) : acknowledged_(std::move(acknowledged)) {}

    SimBusResult Transaction(uint64_t, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        attempts.push_back({Bytes(tx, tx + txLength), rxLength});
        std::fill(rx, rx + rxLength, 0x5A);
        return std::find(acknowledged_.begin(), acknowledged_.end(), tx[0]) != acknowledged_.end();
    }

    struct Attempt {
        Bytes tx;
        size_t rxLength;
        bool operator==(const Attempt& other) const { return tx == other.tx && rxLength == other.rxLength; }
        friend void PrintTo(const Attempt& attempt, std::ostream* out)
        {
            *out << ::testing::PrintToString(attempt.tx) << " read " << attempt.rxLength;
        }
    };
    std::vector<Attempt> attempts;

private:
    Bytes acknowledged_;
};

}  // namespace

// What the attempts of a NACKed transaction put on the bus: on firmware
// below 1.31 each takes the send buffer's bytes where the last one stopped,
// bytes that earlier, longer writes left there.
TEST_F(SimBrickTest, NackedAttemptsCarryStaleBytesBelowFirmware131)
{
    using Attempt = BusRecorder::Attempt;
    struct Case {
        const char* what;
        uint8_t firmwareMinor;
        Bytes earlier;  // a write the device at 0x02 takes
        Bytes write;    // then this one
        std::vector<Attempt> attempts;
        Bytes status;
    };
    const Case cases[] = {
        // On the wire: FC 3A, 3F 00, 00 00, 00 00; 3F is the read address of
        // a device at 0x3E, which is asked for one byte.
        {"1.28: after 02 41 3F, a NACKed FC 3A", 28, {0x02, 0x41, 0x3F}, {0xFC, 0x3A},
         {{{0xFC, 0x3A}, 0}, {{0x3E}, 1}, {{0x00, 0x00}, 0}, {{0x00, 0x00}, 0}},
         {0x02, 0x0E, 0xDD, 0x00}},
        {"1.31: the same bytes four times", 31, {0x02, 0x41, 0x3F}, {0xFC, 0x3A},
         {{{0xFC, 0x3A}, 0}, {{0xFC, 0x3A}, 0}, {{0xFC, 0x3A}, 0}, {{0xFC, 0x3A}, 0}},
         {0x02, 0x0E, 0xDD, 0x00}},
        // 03 makes the second attempt a read of the device at 0x02, which
        // answers: the write ends without error, its byte never sent.
        {"1.28: a stale odd address reads the device there", 28, {0x02, 0x41, 0x03, 0x77}, {0xA0, 0x3A},
         {{{0xA0, 0x3A}, 0}, {{0x02}, 1}},
         {0x02, 0x0E, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.firmwareMinor = c.firmwareMinor;
        brick = std::make_unique<SimBrick>(settings);
        auto recorder = std::make_unique<BusRecorder>(Bytes{0x02});
        BusRecorder& bus = *recorder;
        brick->PlugDevice(0, std::move(recorder));
        ReadyPort();
        EXPECT_EQ(Write(c.earlier, 0), (Bytes{0x02, 0x0F, 0x00}));
        WaitForTransaction(static_cast<unsigned>(c.earlier.size()));
        EXPECT_EQ(Status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
        bus.attempts.clear();
        EXPECT_EQ(Write(c.write, 0), (Bytes{0x02, 0x0F, 0x00}));
        AdvanceVirtualClock(40);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(bus.attempts, c.attempts);
    }
}
