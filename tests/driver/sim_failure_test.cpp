// How the simulated brick and device fail where real ones do, at the
// telegram level: each case is a scenario and the telegrams a host sends,
// with the replies the firmware gives and what each exchange costs the host
// in virtual time (a missing reply costs the USB timeout).
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"
#include "driver/status_codes.h"
#include "driver/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace nxtdriver;
using Bytes = std::vector<uint8_t>;

namespace {

// Telegrams, type byte first.
const Bytes kPort1LowSpeed = {0x80, 0x05, 0x00, 0x0B, 0x00};
const Bytes kStatus = {0x00, 0x0E, 0x00};
const Bytes kRead = {0x00, 0x10, 0x00};
// Same command as kRead with the no-reply bit 0x80 set in the type byte.
const Bytes kReadNoReply = {0x80, 0x10, 0x00};
// Lengths first: 2 bytes to send, 1 to receive, then address and data.
const Bytes kQuery = {0x00, 0x0F, 0x00, 0x02, 0x01, 0xFC, 0x3F};  // "?" to the bootloader
// Sends only the address and reads one byte, so it fetches a reply without giving the device new
// data.
const Bytes kReplyRead = {0x00, 0x0F, 0x00, 0x01, 0x01, 0xFC};
// No device answers address 0xA0, so this one runs through its retries and ends in the error
// state.
const Bytes kQueryNobody = {0x00, 0x0F, 0x00, 0x02, 0x01, 0xA0, 0x3F};
const Bytes kBattery = {0x00, 0x0B};
const Bytes kKeepAlive = {0x00, 0x0D};

Bytes WriteByte(uint8_t byte)
{
    // Receive length 0: the byte is written and a reply, if wanted, needs kReplyRead afterwards.
    return {0x00, 0x0F, 0x00, 0x02, 0x00, 0xFC, byte};
}

// Replies.
const Bytes kWriteTaken = {0x02, 0x0F, 0x00};
const Bytes kWriteRefused = {0x02, 0x0F, 0xE0};
// 0x2008 is 8200, the battery_mv that kBase sets.
const Bytes kBatteryReply = {0x02, 0x0B, 0x00, 0x08, 0x20};

Bytes StatusReply(uint8_t status, uint8_t ready)
{
    return {0x02, 0x0E, status, ready};
}

// The count is the size of data before padding, so padTo changes only the length of the reply.
// ReadReply(0xDD, {0, 0}, 14) reports 2 bytes and is 18 long.
Bytes ReadReply(uint8_t status, Bytes data, size_t padTo = 16)
{
    Bytes reply = {0x02, 0x10, status, static_cast<uint8_t>(data.size())};
    data.resize(padTo, 0);
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// What an exchange gave instead of a reply.
const Bytes kNothing = {};           // a telegram that asks for no reply
// Brick replies start with 0x02, so a first byte of 0xEE cannot be mistaken for one. This lets a
// step compare failures in the same field as replies.
const Bytes kTimedOut = {0xEE, 1};   // the write or the read timed out
const Bytes kGone = {0xEE, 2};       // the brick has left the bus
const Bytes kReopen = {0xEE, 3};     // as telegram: open a new connection

constexpr int kAnyCost = -1;

struct Step {
    // A lower bound: a step whose time has already passed is sent at once, so 0 means straight
    // after the step before it.
    uint64_t atMs;  // sent no earlier than this (virtual time since start)
    Bytes telegram;
    Bytes reply;
    int costMs = kAnyCost;  // virtual time the exchange takes
};

struct Case {
    const char* what;
    const char* scenario;
    std::vector<Step> steps;
};

// The device sits in its bootloader from the start and stays there; the
// round trip is free, so a cost is what the fault adds.
const char kBase[] =
    "brick.battery_mv = 8200\n"
    "timing.usb_round_trip_ms = 0\n"
    "device.plug_in_after_first_query = no\n"
    "device.running_before_first_query = no\n"
    "device.bootloader_window_ms = 0\n"
    "device.program_ms_per_word = 0\n";

// Each case gets its own brick and a clock that starts again at 0. Start parses the scenario text
// on top of kBase, installs it and connects; Run then sends the steps through Exchange, which
// turns each outcome, failures included, into bytes that can be compared.
class SimFailureTest : public ::testing::Test {
protected:
    void SetUp() override { UseVirtualClock(true); }
    void TearDown() override
    {
        // The connection is dropped before the simulation it belongs to.
        transport.reset();
        RemoveSimulation();
        UseVirtualClock(false);
    }

    // Installs the scenario's brick at virtual time 0 and connects to it.
    void Start(const std::string& scenarioText)
    {
        // Several cases run within one test, so SetUp's call is not enough: without a restart here
        // the times of the second case would count from the end of the first.
        UseVirtualClock(true);
        SimScenario scenario = DemoScenario();
        std::string error;
        // A failed ASSERT leaves only this function, which is why callers wrap Start in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(ParseScenario(std::string(kBase) + scenarioText, "case", scenario, error)) << error;
        InstallSimulation(scenario);
        ASSERT_TRUE(Reopen());
    }

    // A new connection in place of the old one; the old one stays when
    // the brick cannot be opened.
    bool Reopen()
    {
        nFANTOM100::tStatus status;
        std::unique_ptr<BrickLocation> location = FindSimulatedBrick(status);
        // FindSimulatedBrick gives null while no brick is on the bus, so Open is tried only on a
        // found location.
        std::unique_ptr<Transport> opened = location ? location->Open(status) : nullptr;
        if (!opened)
            return false;
        transport = std::move(opened);
        return true;
    }

    // One exchange as the USB backend makes it: the telegram, then, when it
    // wants one, a read of its reply with the backend's timeout.
    Bytes Exchange(const Bytes& telegram)
    {
        // Checked before anything is written, so the marker never reaches the brick as a telegram.
        if (telegram == kReopen)
            return Reopen() ? kNothing : kGone;
        const int written = transport->Write(telegram.data(), telegram.size());
        if (written == kStatusDeviceGone)
            return kGone;
        if (written == kStatusTimeout)
            return kTimedOut;
        // With the no-reply bit set, a read would only run into the timeout and add its cost to
        // the step.
        if (telegram[0] & 0x80)
            return kNothing;
        uint8_t buffer[64];
        // The 1000 is what a host would pass. The virtual time a missing reply costs comes from
        // the scenario: with timing.usb_timeout_ms = 250 this same call costs 250.
        const int read = transport->Read(buffer, sizeof buffer, 1000);
        if (read == kStatusDeviceGone)
            return kGone;
        if (read == kStatusTimeout)
            return kTimedOut;
        // Other failures show up as 0xEE and the positive code, so a mismatch prints which status
        // came back.
        if (read < 0)
            return {0xEE, static_cast<uint8_t>(-read)};
        return Bytes(buffer, buffer + read);
    }

    void Run(const Case& c)
    {
        ASSERT_NO_FATAL_FAILURE(Start(c.scenario)) << c.what;
        int number = 0;
        for (const Step& step : c.steps) {
            ++number;
            // The check also guards the subtraction, which is unsigned and would wrap if the time
            // had already passed.
            if (NowMs() < step.atMs)
                AdvanceVirtualClock(static_cast<unsigned>(step.atMs - NowMs()));
            const uint64_t before = NowMs();
            // EXPECT, not ASSERT, so the remaining steps still run and a failing case shows its
            // whole course.
            EXPECT_EQ(Exchange(step.telegram), step.reply) << c.what << ", step " << number;
            if (step.costMs != kAnyCost) {
                EXPECT_EQ(NowMs() - before, uint64_t(step.costMs)) << c.what << ", step " << number;
            }
        }
        // Clears up after each case, so the next Start installs its scenario with no old
        // connection left.
        transport.reset();
        RemoveSimulation();
    }

    std::unique_ptr<Transport> transport;
};

}  // namespace

TEST_F(SimFailureTest, BrickFailsAsARealOneDoes)
{
    // Steps on both sides of a limit pin it down. With sleep_minutes = 2 the KEEPALIVE at 60000
    // moves the switch-off to 60000 + 120000 = 180000, so the battery is answered at 179999 and
    // gone at 180000; its reply carries 120000 as 0x0001D4C0. The re-plugged brick is away from
    // 5000 and back by 6500, and even then the old connection stays dead until kReopen. Reopening
    // a frozen brick succeeds but does not cure it.
    const Case cases[] = {
        {"a missing reply costs the USB timeout, 1 s unless the scenario says otherwise",
         "fault.status_poll_fail_first = 1\nfault.status_poll_fail_count = 2\n",
         {{0, kStatus, kTimedOut, 1000}, {0, kBattery, kBatteryReply, 0}}},
        {"timing.usb_timeout_ms sets that cost",
         "timing.usb_timeout_ms = 250\nfault.status_poll_fail_first = 1\n",
         {{0, kStatus, kTimedOut, 250}}},
        {"a frozen brick takes no more telegrams: each write times out, and it stays on USB",
         "fault.frozen_after_commands = 2\n",
         {{0, kBattery, kBatteryReply, 0},
          {0, kBattery, kBatteryReply, 0},
          {0, kBattery, kTimedOut, 1000},
          {0, kPort1LowSpeed, kTimedOut, 1000},
          {0, kReopen, kNothing},
          {0, kBattery, kTimedOut, 1000}}},
        {"a re-plugged brick: the old connection is dead, the brick is away for a moment, then a new one works",
         "brick.replug_at_ms = 5000\n",
         {{4999, kBattery, kBatteryReply},
          {5000, kBattery, kGone},
          {5000, kReopen, kGone},
          {6500, kBattery, kGone},
          {6500, kReopen, kNothing},
          {6500, kBattery, kBatteryReply}}},
        {"only KEEPALIVE keeps the brick awake; asleep it is off USB until switched on, with its ports reset",
         "brick.sleep_minutes = 2\nbrick.wake_at_ms = 500000\n",
         {{0, kPort1LowSpeed, kNothing},
          {60000, kKeepAlive, {0x02, 0x0D, 0x00, 0xC0, 0xD4, 0x01, 0x00}},
          {179999, kBattery, kBatteryReply},
          {180000, kBattery, kGone},
          {499999, kReopen, kGone},
          {500000, kReopen, kNothing},
          {500000, kStatus, StatusReply(0xE0, 0)}}},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(SimFailureTest, UnreadReplyHoldsTheNextTelegram)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    std::shared_ptr<SimBrick> brick = SimulatedBrick();
    ASSERT_EQ(brick->Receive(kBattery.data(), kBattery.size()), kStatusSuccess);
    AdvanceVirtualClock(100);
    const uint64_t before = NowMs();
    EXPECT_EQ(brick->Receive(kBattery.data(), kBattery.size()), kStatusSuccess);
    EXPECT_EQ(NowMs() - before, 400u);
    // After the hold the reply stays where it is, for the next read.
    uint8_t reply[64];
    EXPECT_EQ(brick->TakeReply(reply, sizeof reply), 5);
    EXPECT_EQ(brick->TakeReply(reply, sizeof reply), 5);
}

TEST_F(SimFailureTest, PortOneFailsAsARealBusDoes)
{
    // Port 1 ready 21 ms after its type is set; a one-byte read lands 2 ms
    // after its LSWRITE plus 1 ms per bus byte, then a 1 ms done step.
    const Case cases[] = {
        {"bytes left in the receive ring come out before the reply",
         "brick.receive_ring = 41 11\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kStatus, StatusReply(0x00, 2)},
          {21, kQuery, kWriteTaken},
          {40, kStatus, StatusReply(0x00, 3)},
          {40, kRead, ReadReply(0x00, {0x41, 0x11, 'T'})}}},
        {"an LSREAD without a reply leaves the ring as it was",
         "brick.receive_ring = 41\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kReadNoReply, kNothing},
          {21, kRead, ReadReply(0x00, {0x41})}}},
        {"in the error state an LSREAD pads only 16 - count bytes and uses nothing up",
         "brick.receive_ring = 41 11\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kQueryNobody, kWriteTaken},
          {60, kStatus, StatusReply(0xDD, 2)},
          {60, kRead, ReadReply(0xDD, {0, 0}, 14)}}},
        {"a clock held past the brick's slack ends the read in the error state",
         "device.reply_hold_us = 400\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kQuery, kWriteTaken},
          {40, kStatus, StatusReply(0xDD, 0)},
          {40, kRead, ReadReply(0xDD, {})}}},
        {"a clock held within the slack is tolerated",
         "device.reply_hold_us = 300\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kQuery, kWriteTaken},
          {40, kRead, ReadReply(0x00, {'T'})}}},
        {"a reply lost on the bus: the read fails, the next one works",
         "device.lose_reply = 0\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, kQuery, kWriteTaken},
          {40, kStatus, StatusReply(0xDD, 0)},
          {40, kQuery, kWriteTaken},
          {60, kRead, ReadReply(0x00, {'T'})}}},
        {"a write while the channel is busy is refused and never reaches the bus",
         "",
         {{0, kPort1LowSpeed, kNothing},
          {21, WriteByte(':'), kWriteTaken},
          {22, WriteByte(0x00), kWriteRefused},
          {40, kReplyRead, kWriteTaken},
          {60, kRead, ReadReply(0x00, {0x14})}}},
        {"a byte that comes before the bootloader took the last one is NACKed, retried, then given up",
         "device.min_byte_spacing_ms = 20\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, WriteByte(':'), kWriteTaken},
          {30, WriteByte(0x00), kWriteTaken},
          {33, kStatus, StatusReply(0x20, 0)},
          {50, kStatus, StatusReply(0xDD, 0)}}},
        {"on firmware 1.31, a retry that comes late enough is taken",
         "brick.firmware = 1.31\ndevice.min_byte_spacing_ms = 10\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, WriteByte(':'), kWriteTaken},
          {30, WriteByte(0x00), kWriteTaken},
          {50, kStatus, StatusReply(0x00, 0)}}},
        {"on firmware 1.28 the retry carries other bytes, and the byte is lost",
         "brick.firmware = 1.28\ndevice.min_byte_spacing_ms = 10\n",
         {{0, kPort1LowSpeed, kNothing},
          {21, WriteByte(':'), kWriteTaken},
          {30, WriteByte(0x00), kWriteTaken},
          {50, kStatus, StatusReply(0xDD, 0)},
          {50, WriteByte(0x00), kWriteTaken},
          {50, kStatus, StatusReply(0x20, 0)}}},
    };
    for (const Case& c : cases)
        Run(c);
}

namespace {

// The checksum read of a device running its firmware: `02 42`, two bytes.
const Bytes kChecksumRead = {0x00, 0x0F, 0x00, 0x02, 0x02, 0x02, 0x42};
const Bytes kChecksumCommand = {0x00, 0x0F, 0x00, 0x03, 0x00, 0x02, 0x41, 0x3F};
const Bytes kRegisterRead = {0x00, 0x0F, 0x00, 0x02, 0x01, 0x02, 0x42};
const Bytes kGetProgramName = {0x00, 0x11};
const Bytes kStopProgram = {0x00, 0x01};
// The device runs its firmware at 0x02 until a "?" query comes.
const char kRunningFirmware[] =
    "device.plug_in_after_first_query = yes\n"
    "device.running_before_first_query = yes\n";

// Each byte written to the bootloader on its own, `spacingMs` apart from
// `atMs` on, each write taken.
std::vector<Step> ByteSteps(uint64_t atMs, const Bytes& bytes, uint64_t spacingMs = 10)
{
    std::vector<Step> steps;
    for (uint8_t byte : bytes) {
        steps.push_back({atMs, WriteByte(byte), kWriteTaken});
        atMs += spacingMs;
    }
    return steps;
}

std::vector<Step> Join(std::vector<Step> first, const std::vector<Step>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

Bytes ProgramNameReply(uint8_t status, const std::string& name)
{
    Bytes reply(3 + 20, 0);
    reply[0] = 0x02;
    reply[1] = 0x11;
    reply[2] = status;
    std::copy(name.begin(), name.end(), reply.begin() + 3);
    return reply;
}

}  // namespace

TEST_F(SimFailureTest, ClockHoldIsToleratedLessBeforeLaterReadBytes)
{
    // The checksum read is accepted at 21 and lands at 28: two bytes read.
    struct Hold {
        const char* hold;
        Bytes status;
    };
    const Hold holds[] = {
        {"200 1", StatusReply(0xDD, 0)},  // past the ~0.17 ms between bytes
        {"160 1", StatusReply(0x00, 2)},
        {"200", StatusReply(0x00, 2)},    // within the ~0.35 ms before the first
        {"400 0", StatusReply(0xDD, 0)},
        {"400 2", StatusReply(0x00, 2)},  // a byte this read does not have
    };
    for (const Hold& hold : holds) {
        const std::string scenario = std::string(kRunningFirmware) + "device.reply_hold_us = " + hold.hold + "\n";
        Run({hold.hold, scenario.c_str(),
             {{0, kPort1LowSpeed, kNothing}, {21, kChecksumRead, kWriteTaken}, {40, kStatus, hold.status}}});
    }
}

TEST_F(SimFailureTest, SilentBootloaderHoldsTheBusWhileItProgramsALine)
{
    // One line, its last byte on the bus at 83: programmed until 143.
    const Bytes line = {':', 0x01, 0x00, 0x00, 0x00, 0x12, 0xED};
    const std::vector<Step> sendLine = Join({{0, kPort1LowSpeed, kNothing}}, ByteSteps(21, line));
    const Case cases[] = {
        {"busy: the bootloader answers 0x13 until the line is programmed",
         "device.program_ms_per_line = 60\n",
         Join(sendLine,
              {{91, kReplyRead, kWriteTaken},
               {100, kRead, ReadReply(0x00, {0x13})},
               {150, kReplyRead, kWriteTaken},
               {160, kRead, ReadReply(0x00, {0x11})}})},
        {"silent: a read while it programs ends in 0xDD, and the bus stays held until it is done",
         "device.program_ms_per_line = 60\ndevice.silent_while_programming = yes\n",
         Join(sendLine,
              {{91, kReplyRead, kWriteTaken},
               {100, kStatus, StatusReply(0xDD, 0)},
               {100, kReplyRead, kWriteTaken},
               {101, kStatus, StatusReply(0x20, 0)},
               {102, kStatus, StatusReply(0xDD, 0)},  // at the first bit: no attempts
               {102, WriteByte(':'), kWriteTaken},
               {104, kStatus, StatusReply(0xDD, 0)},
               {150, kReplyRead, kWriteTaken},
               // The line taken, and the colon written into the held bus
               // lost (a line begun would be asked for again).
               {160, kRead, ReadReply(0x00, {0x11})}})},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(SimFailureTest, ProgramOnTheBrickCompetesForPortOneUntilStopped)
{
    // The program polls register 0x42 of the device at 0x02 every 20 ms from
    // 20 on (accepted then, on the bus from 22, its byte in the ring at 26).
    // Our checksum command first makes that register read 0x09.
    const std::string scenario =
        std::string(kRunningFirmware) + "brick.program = Sensor.rxe\nbrick.program_uses_port1 = yes\n";
    Run({"a running program", scenario.c_str(),
         {{0, kGetProgramName, ProgramNameReply(0x00, "Sensor.rxe")},
          {1, kStatus, StatusReply(0x00, 0)},  // it set the port up itself
          {1, kChecksumCommand, kWriteTaken},
          {21, kRegisterRead, kWriteRefused},  // its poll is on the bus
          {28, kStatus, StatusReply(0x00, 1)},
          {28, kRead, ReadReply(0x00, {0x09})},  // its byte, taken by us
          {30, kRegisterRead, kWriteTaken},
          {39, kStatus, StatusReply(0x00, 1)},
          {41, kStatus, StatusReply(0x20, 0)},  // it took our byte, and polls again
          {48, kStatus, StatusReply(0x00, 1)},
          {50, kStopProgram, {0x02, 0x01, 0x00}},
          {50, kStatus, StatusReply(0xE0, 0)},  // ports reset, ring cleared
          {50, kGetProgramName, ProgramNameReply(0xEC, "")},
          {50, kStopProgram, {0x02, 0x01, 0xEC}},
          {50, kPort1LowSpeed, kNothing},
          {80, kStatus, StatusReply(0x00, 0)}}});
    Run({"no program", "", {{0, kGetProgramName, ProgramNameReply(0xEC, "")}, {0, kStopProgram, {0x02, 0x01, 0xEC}}}});
}

TEST_F(SimFailureTest, ResendRequestOnceOrSticky)
{
    // A line whose checksum is wrong, then a good one.
    const Bytes bad = {':', 0x01, 0x00, 0x00, 0x00, 0x12, 0x00};
    // The last byte makes the bytes after the colon add up to 0 modulo 256: 0x01 + 0x12 is 0x13,
    // and 0x100 - 0x13 is 0xED.
    const Bytes good = {':', 0x01, 0x00, 0x00, 0x00, 0x12, 0xED};
    struct Mode {
        const char* scenario;
        Bytes repliesAfterBadLine;
    };
    // Three reads after the bad line tell the modes apart: "once" asks for the line again in the
    // first reply only, "sticky" repeats the request until a new line arrives.
    const Mode modes[] = {
        {"device.resend_state = once\n", {0x14, 0x11, 0x11}},
        {"device.resend_state = sticky\n", {0x14, 0x14, 0x14}},
    };
    for (const Mode& mode : modes) {
        ASSERT_NO_FATAL_FAILURE(Start(mode.scenario));
        uint64_t t = 0;
        // Keeps the planned send time as an absolute value; send advances the clock by whatever is
        // left until then. 25 ms exceeds both the 21 ms port window and the 5 or 6 ms these
        // transactions take, so no telegram meets a busy channel.
        auto next = [&t](uint64_t step) { return t += step; };
        auto send = [&](const Bytes& telegram) {
            AdvanceVirtualClock(static_cast<unsigned>(next(25) - NowMs()));
            return Exchange(telegram);
        };
        send(kPort1LowSpeed);
        for (uint8_t byte : bad)
            EXPECT_EQ(send(WriteByte(byte)), kWriteTaken);
        for (uint8_t expected : mode.repliesAfterBadLine) {
            // Two steps: this starts the bus read, and kRead, 25 ms later, collects the byte that
            // landed meanwhile.
            send(kReplyRead);
            EXPECT_EQ(send(kRead), ReadReply(0x00, {expected})) << mode.scenario;
        }
        for (uint8_t byte : good)
            send(WriteByte(byte));
        send(kReplyRead);
        EXPECT_EQ(send(kRead), ReadReply(0x00, {0x11})) << mode.scenario << ": a new line clears the request";
        // Counts bad lines, not replies: it is 1 in sticky mode too, although the request was read
        // three times.
        EXPECT_EQ(SimulatedDevice()->ResendsRequested(), 1u) << mode.scenario;
        // Only the good line is recorded; the one with the wrong checksum leaves no entry.
        EXPECT_EQ(SimulatedDevice()->ReceivedLines().size(), 1u);
        transport.reset();
        RemoveSimulation();
    }
}

TEST_F(SimFailureTest, ScenarioWithEveryFailureKeyParsesAndBadValuesAreNamed)
{
    const std::string text =
        "timing.usb_timeout_ms = 1500\n"
        "fault.frozen_after_commands = 900\n"
        "brick.replug_at_ms = 60000\n"
        "brick.sleep_minutes = 10\n"
        "brick.wake_at_ms = 700000\n"
        "brick.receive_ring = 54 11\n"
        "device.reply_hold_us = 2000\n"
        "device.reply_hold_rate = 0.05\n"
        "device.lose_reply = 7\n"
        "device.lose_reply = 9\n"
        "device.lose_reply_rate = 0.01\n"
        "device.resend_state = sticky\n"
        "device.min_byte_spacing_ms = 8\n"
        "brick.program = Sensor Poll.rxe\n"
        "brick.program_uses_port1 = yes\n"
        "device.silent_while_programming = yes\n"
        "device.bootloader_start = 0x3800\n"
        "device.bootloader_protected = no\n"
        "device.boot_rows = 0x37C0 2\n";
    SimScenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, "all.scn", scenario, error)) << error;
    EXPECT_EQ(scenario.brick.timings.usbTimeoutMs, 1500u);
    EXPECT_EQ(scenario.brick.faults.frozenAfterCommands, 900u);
    EXPECT_EQ(scenario.brick.replugAtMs, 60000u);
    EXPECT_EQ(scenario.brick.wakeAtMs, 700000u);
    EXPECT_EQ(scenario.brick.receiveRing, (Bytes{0x54, 0x11}));
    EXPECT_EQ(scenario.device.replyHoldMicroseconds, 2000u);
    EXPECT_DOUBLE_EQ(scenario.device.replyHoldRate, 0.05);
    EXPECT_EQ(scenario.device.lostReplies, (std::vector<uint64_t>{7, 9}));
    EXPECT_DOUBLE_EQ(scenario.device.lostReplyRate, 0.01);
    EXPECT_TRUE(scenario.device.stickyResend);
    EXPECT_EQ(scenario.device.minByteSpacingMs, 8u);
    EXPECT_EQ(scenario.brick.program, "Sensor Poll.rxe");
    EXPECT_TRUE(scenario.brick.programUsesPort1);
    EXPECT_TRUE(scenario.device.silentWhileProgramming);
    EXPECT_EQ(scenario.device.bootloaderStart, 0x3800u);
    EXPECT_FALSE(scenario.device.bootloaderProtected);
    EXPECT_EQ(scenario.device.bootRowsStart, 0x37C0u);
    EXPECT_EQ(scenario.device.bootRows, 2u);
    EXPECT_EQ(scenario.device.replyHoldByte, 0u);
    ASSERT_TRUE(ParseScenario("device.reply_hold_us = 200 1\n", "all.scn", scenario, error)) << error;
    EXPECT_EQ(scenario.device.replyHoldMicroseconds, 200u);
    EXPECT_EQ(scenario.device.replyHoldByte, 1u);

    const char* bad[] = {
        "brick.receive_ring = 54 1G\n",
        "brick.receive_ring = \n",
        "brick.receive_ring = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n",
        "device.resend_state = always\n",
        "device.reply_hold_rate = 1.5\n",
        "device.lose_reply = -1\n",
        "timing.usb_timeout_ms = soon\n",
        "brick.program = AVeryLongProgramName.rxe\n",
        "device.bootloader_start = 0x4002\n",
        "device.boot_rows = 0x3FC0\n",
        "device.reply_hold_us = 200 16\n",
        "device.reply_hold_us = 200 1 2\n",
    };
    for (const char* line : bad) {
        SimScenario untouched;
        EXPECT_FALSE(ParseScenario(std::string("# first\n") + line, "bad.scn", untouched, error)) << line;
        EXPECT_EQ(error.rfind("bad.scn:2: bad value", 0), 0u) << error;
        EXPECT_TRUE(untouched.brick.receiveRing.empty());
        EXPECT_FALSE(untouched.device.stickyResend);
    }
}
