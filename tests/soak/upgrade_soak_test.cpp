// Two hundred and twenty upgrades in a row on the virtual clock: random
// images into simulated devices with random faults, of the brick, the bus
// and the bootloader. Every run must end in one outcome whose report matches
// it, within a bounded time (and soon after the brick stops answering), with
// the device holding the image whenever the run ended complete; and the heap
// must not grow from run to run. A summary table goes to stdout.
#include "device/upgrade_device.h"
#include "nxt/bootloader_exchanges.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/simulator.h"
#include "nxt/connect_sequence.h"
#include "nxt/nxt_connection.h"
#include "tests/device/device_fixture.h"
#include "tests/soak/random_image.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QB_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_SOAK_SANITIZED 1
#endif
#endif

namespace {

constexpr int kRuns = 220;
constexpr int kWarmUpRuns = 20;
constexpr int kMaxRecords = 40;
constexpr uint32_t kSeed = 0x50A4;

// Heap in use may differ between two runs by what the allocator keeps
// for reuse, never by the size of a run's traffic.
constexpr long kHeapGrowthBound = 256 * 1024;

// Upper bounds of one run's virtual time, from the program's fixed attempt
// counts and sleeps with a 1 ms round trip per telegram, and room to spare:
// a search is 101 attempts of at most 21 polls of 5 ms; one set is at most
// 20 ready reads and 20 sends of a 46-byte line, each byte polled 4 times
// for 10 ms; the verification is 2000 ms, a 100 ms settle, 300 ms of work
// and two waits of at most 100 polls of 30 ms.
constexpr uint64_t kSearchBoundMs = 20'000;
constexpr uint64_t kSetBoundMs = 50'000;
constexpr uint64_t kVerifyBoundMs = 15'000;
// Once the brick stops answering, each telegram costs the USB timeout; the
// command gives up after three in a row.
constexpr uint64_t kAfterSilenceBoundMs = 30'000;

const std::string kComplete = "Firmware Upgrade complete. Disconnect the Device now.";
const std::string kCorrupted = "Firmware may be corrupted. Retry the operation.";
const std::string kBrickLost = "Connection to NXT lost: ";

enum class Fault {
    None,            // a good device, sometimes plugged in while the search runs
    LostBytes,       // hex-line bytes that never arrive
    ResendStorm,     // lines rejected again and again
    BusyStorm,       // busy replies after every line
    Unplugged,       // the device pulled out after a line
    BrickGone,       // the brick pulled off USB after a number of telegrams
    StatusPolls,     // LSGETSTATUS telegrams that get no reply
    Absent,          // no device, or one of another type
    CancelSearch,    // Cancel pressed while the search runs
    CancelTransfer,  // Cancel pressed during the transfer
    Mixed,           // several of the bus faults at once
    Frozen,          // the brick stays on USB but stops answering
    Replugged,       // the brick's cable pulled and plugged in again
    LostReplies,     // one-byte replies lost on the bus, by a bootloader that asks once or keeps asking
    ClockHeld,       // the device holds the clock too long before some replies
    SlowBytes,       // a bootloader that needs several milliseconds per byte, on a 1.28 brick
    SlowBytesOn131,  // the same on a brick whose attempts after a NACK send the same bytes again
    StaleRing,       // bytes of a killed program in port 1's receive ring
    Silent,          // a bootloader that answers nothing while it programs a line
};

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::LostBytes: return "lost bytes";
    case Fault::ResendStorm: return "resend storm";
    case Fault::BusyStorm: return "busy storm";
    case Fault::Unplugged: return "device unplugged";
    case Fault::BrickGone: return "brick gone";
    case Fault::StatusPolls: return "status polls unanswered";
    case Fault::Absent: return "no device of the type";
    case Fault::CancelSearch: return "cancel in the search";
    case Fault::CancelTransfer: return "cancel in the transfer";
    case Fault::Mixed: return "mixed bus faults";
    case Fault::Frozen: return "brick frozen";
    case Fault::Replugged: return "brick re-plugged";
    case Fault::LostReplies: return "replies lost on the bus";
    case Fault::ClockHeld: return "clock held before replies";
    case Fault::SlowBytes: return "slow byte handler";
    case Fault::SlowBytesOn131: return "slow byte handler, firmware 1.31";
    case Fault::StaleRing: return "stale bytes in the ring";
    case Fault::Silent: return "silent while programming";
    }
    return "?";
}

constexpr Fault kFaults[] = {Fault::None,        Fault::LostBytes,    Fault::ResendStorm, Fault::BusyStorm,
                             Fault::Unplugged,   Fault::BrickGone,    Fault::StatusPolls, Fault::Absent,
                             Fault::CancelSearch, Fault::CancelTransfer, Fault::Mixed,   Fault::Frozen,
                             Fault::Replugged,   Fault::LostReplies,  Fault::ClockHeld,   Fault::SlowBytes,
                             Fault::SlowBytesOn131, Fault::StaleRing, Fault::Silent};

// One run: the device type, the image and what goes wrong.
struct RunPlan {
    int typeRow = 0;
    bool adjusted = false;  // the image's checksum was brought to 0x5A5A
    Fault fault = Fault::None;
    LinkPace pace = LinkPace::Standard;
    nxtdriver::SimDeviceSettings device;
    nxtdriver::SimBrickSettings brick;
    int cancelAtPulse = 0;
    int cancelAtUpdate = 0;
    // Resend storm on one line: the line and how often it is rejected.
    int stormLine = -1;
    unsigned stormTimes = 0;
};

int TypeRows()
{
    int rows = 0;
    while (rows < 50 && !g_deviceTypes[rows].name.empty())
        ++rows;
    return rows;
}

// A device of the table row's type, waiting in its bootloader.
nxtdriver::SimDeviceSettings DeviceOfType(int row)
{
    nxtdriver::SimDeviceSettings device;
    device.id = g_deviceTypes[row].id;
    device.i2cAddress = g_deviceTypes[row].i2cAddress;
    device.checksumRegister = g_deviceTypes[row].checksumRegister;
    device.bootloaderAddress = static_cast<uint8_t>(g_deviceTypes[row].bootloaderAddress);
    device.bootloaderWindowMs = 0;
    return device;
}

struct RunTimedOut {};

class UpgradeSoak : public DeviceTest {
protected:
    void TearDown() override
    {
        nxtdriver::SetSleepObserver({});
        DeviceTest::TearDown();
    }

    // Chooses the run's type, image and fault, and loads the image.
    RunPlan Plan(int run)
    {
        auto number = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); };
        auto chance = [this](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random_);
        };

        RunPlan plan;
        plan.fault = kFaults[run % std::size(kFaults)];
        plan.typeRow = number(0, TypeRows() - 1);
        plan.adjusted = g_deviceTypes[plan.typeRow].checksumRegister != 0 && number(0, 1) == 1;
        ChooseDeviceType(plan.typeRow);
        MakeRandomImage(random_, kMaxRecords, plan.adjusted, plan.typeRow);
        const int sets = g_firmwareImage.recordCount;

        plan.device = DeviceOfType(plan.typeRow);
        plan.device.seed = static_cast<uint32_t>(random_());
        switch (plan.fault) {
        case Fault::None:
            if (number(0, 1) == 1) {
                plan.device.plugInAfterFirstQuery = true;
                plan.device.plugInDelayMs = number(0, 5000);
            }
            break;
        case Fault::LostBytes:
            plan.device.byteLossRate = chance(0.002, 0.03);
            break;
        case Fault::ResendStorm:
            if (number(0, 1) == 1 || sets == 0) {
                plan.device.resendRate = chance(0.05, 0.4);
            } else {
                plan.stormLine = number(0, sets - 1);
                plan.stormTimes = number(1, 25);
                plan.device.resendLines.push_back({unsigned(plan.stormLine), plan.stormTimes});
            }
            break;
        case Fault::BusyStorm:
            plan.device.busyRepliesPerLine = number(1, 25);
            plan.device.programMsPerWord = number(4, 8);
            break;
        case Fault::Unplugged:
            plan.device.unplugAfterLine = sets == 0 ? -1 : number(0, sets - 1);
            break;
        case Fault::BrickGone:
            plan.brick.faults.goneAfterCommands = number(10, 40 + 120 * sets);
            break;
        case Fault::StatusPolls:
            plan.brick.faults.statusPollFailFirst = number(1, 20 + 60 * sets);
            plan.brick.faults.statusPollFailCount = number(1, 60);
            break;
        case Fault::Absent:
            if (number(0, 1) == 1)
                plan.device.plugInAtMs = 1'000'000'000;  // never, within the run
            else
                plan.device.id = g_deviceTypes[(plan.typeRow + 1) % TypeRows()].id;
            break;
        case Fault::CancelSearch:
            plan.device.plugInAtMs = 1'000'000'000;
            plan.cancelAtPulse = number(1, 100);
            break;
        case Fault::CancelTransfer:
            plan.cancelAtUpdate = sets == 0 ? 0 : number(1, sets);
            break;
        case Fault::Mixed:
            plan.device.byteLossRate = chance(0.0, 0.01);
            plan.device.resendRate = chance(0.0, 0.15);
            plan.device.busyRepliesPerLine = number(0, 5);
            if (number(0, 1) == 1) {
                plan.brick.faults.statusPollFailFirst = number(1, 20 + 60 * sets);
                plan.brick.faults.statusPollFailCount = number(1, 20);
            }
            plan.device.lostReplyRate = chance(0.0, 0.05);
            plan.device.stickyResend = number(0, 1) == 1;
            break;
        case Fault::Frozen:
            plan.brick.faults.frozenAfterCommands = number(10, 40 + 120 * sets);
            break;
        case Fault::Replugged:
            plan.brick.replugAtMs = number(100, 2000 + 1000 * sets);
            break;
        case Fault::LostReplies:
            plan.device.lostReplyRate = chance(0.01, 0.2);
            plan.device.stickyResend = number(0, 1) == 1;
            plan.device.resendRate = chance(0.0, 0.1);
            break;
        case Fault::ClockHeld:
            plan.device.replyHoldMicroseconds = number(400, 3000);
            plan.device.replyHoldRate = chance(0.01, 0.2);
            break;
        case Fault::SlowBytes:
        case Fault::SlowBytesOn131:
            plan.device.minByteSpacingMs = number(5, 25);
            plan.brick.firmwareMinor = plan.fault == Fault::SlowBytes ? 28 : 31;
            plan.pace = number(0, 1) == 1 ? LinkPace::Fast : LinkPace::Standard;
            break;
        case Fault::Silent:
            plan.device.silentWhileProgramming = true;
            plan.device.programMsPerLine = number(20, 150);
            plan.device.programMsPerWord = number(0, 4);
            plan.pace = number(0, 1) == 1 ? LinkPace::Fast : LinkPace::Standard;
            break;
        case Fault::StaleRing:
            // Often the type's own character, which must not pass for the
            // device's answer.
            plan.brick.receiveRing = {uint8_t(g_deviceTypes[plan.typeRow].id), uint8_t(kBootloaderReady)};
            plan.brick.receiveRing.resize(number(1, 2));
            if (number(0, 1) == 1)
                plan.device.plugInAtMs = 1'000'000'000;  // and no device at all
            break;
        }
        return plan;
    }

    // Runs the command with the plan's device and brick, failing the run
    // (rather than hanging the suite) when its virtual time passes the bound.
    UpgradeResult Run(const RunPlan& plan, TestUi& runUi, uint64_t& elapsedMs, bool& timedOut)
    {
        Install(plan.device, plan.brick);
        runUi.progress.cancelAtPulse = plan.cancelAtPulse;
        runUi.progress.cancelAtUpdate = plan.cancelAtUpdate;

        const uint64_t start = nxtdriver::NowMs();
        const uint64_t bound =
            kSearchBoundMs + kSetBoundMs * uint64_t(g_firmwareImage.recordCount) + kVerifyBoundMs;
        nxtdriver::SetSleepObserver([start, bound](unsigned) {
            if (nxtdriver::NowMs() - start > bound)
                throw RunTimedOut();
        });
        UpgradeResult result;
        timedOut = false;
        try {
            result = UpgradeDevice(runUi, plan.pace);
        } catch (const RunTimedOut&) {
            timedOut = true;
        }
        nxtdriver::SetSleepObserver({});
        elapsedMs = nxtdriver::NowMs() - start;
        return result;
    }

    // Hands the connection back and takes the simulation away, so the next
    // run opens its own brick.
    static void EndRun()
    {
        DropNxtConnection();
        nxtdriver::RemoveSimulation();
    }

    std::mt19937 random_{kSeed};
};

// What the user was shown for `result`: the message-level entries and the
// last status-bar text. Exactly one outcome's report may appear.
struct Report {
    std::vector<std::string> messages;
    std::string lastStatus;
};

Report OutcomeReport(const UpgradeResult& result, const std::string& notRespondingStatus)
{
    switch (result.outcome) {
    case UpgradeOutcome::SearchCancelled:
        return {{}, "Device search cancelled."};
    case UpgradeOutcome::NotDetected:
        return {{"No device detected in reasonable time, giving up."}, "No device detected."};
    case UpgradeOutcome::BrickLost:
        return {{}, "Device search stopped: connection to NXT lost."};
    case UpgradeOutcome::DeviceNotResponding:
        return {{"Device not responding, (status: " + notRespondingStatus + ") terminating operation."}, kCorrupted};
    case UpgradeOutcome::TooManyFailures:
        return {{"Too many failures while writing, terminating operation."}, kCorrupted};
    case UpgradeOutcome::Completed:
        break;
    default:
        return {{"(no outcome of a run)"}, ""};
    }
    char value[8];
    std::snprintf(value, sizeof value, "%04x", unsigned(result.checksumValue));
    const std::string head = kComplete + " (retries total: " + std::to_string(result.retriesTotal) + ") ";
    switch (result.checksum) {
    case ChecksumResult::Expected:
        return {{}, head + "Checksum: " + value};
    case ChecksumResult::Unexpected:
        return {{std::string("Device Checksum: ") + value + ".", "Unexpected Device Checksum."},
                head + "Checksum: " + value};
    case ChecksumResult::Unreadable:
        return {{"The firmware could not be verified on the device: its checksum could not be read."},
                head + "Could not calculate checksum."};
    case ChecksumResult::NoRegister:
        return {{}, head + "The firmware could not be verified on the device: its type has no checksum register."};
    }
    return {};
}

// The outcome's report, and last of the messages, when the brick stopped
// answering and was let go, the message that says so (its cause varies).
Report ReportFor(const UpgradeResult& result, const std::string& notRespondingStatus, bool brickReleased,
                 const std::vector<std::string>& messages)
{
    Report report = OutcomeReport(result, notRespondingStatus);
    if (brickReleased) {
        const bool said = !messages.empty() && messages.back().rfind(kBrickLost, 0) == 0;
        report.messages.push_back(said ? messages.back() : kBrickLost + "...");
    }
    return report;
}

// The status a not-responding report names: taken from the message, so
// the rest of it can be compared exactly.
std::string NotRespondingStatus(const std::vector<std::string>& messages)
{
    const std::string prefix = "Device not responding, (status: ";
    if (messages.empty() || messages[0].rfind(prefix, 0) != 0)
        return "";
    const size_t end = messages[0].find(')', prefix.size());
    return end == std::string::npos ? "" : messages[0].substr(prefix.size(), end - prefix.size());
}

std::string OutcomeRow(const UpgradeResult& result, uint16_t imageChecksum)
{
    switch (result.outcome) {
    case UpgradeOutcome::SearchCancelled: return "search cancelled";
    case UpgradeOutcome::NotDetected: return "device not detected";
    case UpgradeOutcome::BrickLost: return "brick lost in the search";
    case UpgradeOutcome::DeviceNotResponding: return "transfer failed: device not responding";
    case UpgradeOutcome::TooManyFailures: return "transfer failed: too many failures";
    case UpgradeOutcome::Completed: break;
    default: return "no outcome of a run";
    }
    switch (result.checksum) {
    case ChecksumResult::Expected: return "completed, Checksum: 5a5a";
    case ChecksumResult::Unexpected:
        return result.checksumValue == imageChecksum ? "completed, checksum of the image (not 5a5a)"
                                                     : "completed, checksum not the image's";
    case ChecksumResult::Unreadable: return "completed, Could not calculate checksum.";
    case ChecksumResult::NoRegister: return "completed, type without checksum";
    }
    return "?";
}

// Heap bytes in use, as the allocator counts them.
long HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(UpgradeSoak, TwoHundredUpgradesWithFaultsEachEndInOneReportedOutcome)
{
    std::map<std::string, int> outcomes;
    std::map<std::string, int> faults;
    long retries = 0, resendsAsked = 0, linesTaken = 0, sets = 0, telegrams = 0;
    uint64_t longestRunMs = 0;
    uint64_t longestAfterSilenceMs = 0;
    long heapAfterWarmUp = 0, residentAfterWarmUp = 0;

    for (int run = 0; run < kRuns; ++run) {
        const RunPlan plan = Plan(run);
        ASSERT_FALSE(g_hexFileName.empty()) << "run " << run << ": the random image did not load";
        const nxtdriver::SimProgramMemory image = MemoryOfPreparedImage();
        const uint16_t imageChecksum = nxtdriver::SimFirmwareChecksum(image);
        if (plan.adjusted) {
            ASSERT_EQ(imageChecksum, kExpectedDeviceChecksum) << "run " << run;
        }
        const int recordCount = g_firmwareImage.recordCount;
        const bool noRegister = g_deviceTypes[plan.typeRow].checksumRegister == 0;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + FaultName(plan.fault) + ", type "
                     + g_deviceTypes[plan.typeRow].name.ToStdString() + ", " + std::to_string(recordCount)
                     + " sets");

        log.Clear();
        TestUi runUi;
        uint64_t elapsedMs = 0;
        bool timedOut = false;
        const UpgradeResult result = Run(plan, runUi, elapsedMs, timedOut);
        ASSERT_FALSE(timedOut) << "the run passed its virtual-time bound";
        longestRunMs = std::max(longestRunMs, elapsedMs);
        const uint64_t afterSilenceMs = nxtdriver::NowMs() - nxtdriver::SimulatedBrick()->LastTelegramMs();
        longestAfterSilenceMs = std::max(longestAfterSilenceMs, afterSilenceMs);
        EXPECT_LE(afterSilenceMs, kAfterSilenceBoundMs) << "the run went on long after the brick stopped answering";

        // One outcome, reported as that outcome and nothing else.
        const std::vector<std::string> messages = Messages();
        const std::vector<std::string> statuses = Statuses();
        const bool brickReleased = g_nxtConnection == nullptr;
        const Report report = ReportFor(result, NotRespondingStatus(messages), brickReleased, messages);
        EXPECT_EQ(messages, report.messages);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), report.lastStatus);
        EXPECT_EQ(runUi.progress.opened, 1);
        EXPECT_FALSE(runUi.progress.open) << "the dialog is closed on every path";

        // Whenever a run ended complete, the device holds the image, byte
        // for byte, whatever the checksum read found. The one exception is
        // what the host cannot see: on a type without checksum register a
        // line the bootloader took wrongly shows nowhere, and the report has
        // then said that nothing verified the firmware (checked above).
        nxtdriver::SimDevice& device = Device();
        const bool memoryIsImage = device.Memory() == image;
        if (result.outcome == UpgradeOutcome::Completed && !memoryIsImage) {
            EXPECT_EQ(result.checksum, ChecksumResult::NoRegister) << "a corrupted image was reported as written";
            EXPECT_FALSE(FirmwareVerified(result));
        }
        if (result.outcome == UpgradeOutcome::Completed && noRegister) {
            EXPECT_EQ(result.checksum, ChecksumResult::NoRegister);
        }

        // What each fault must lead to where it decides the outcome alone.
        const UpgradeOutcome outcome = result.outcome;
        const std::string status = NotRespondingStatus(messages);
        switch (plan.fault) {
        case Fault::Silent:
            // Its first line is sent until every send met silence; the rest
            // once each.
            EXPECT_EQ(outcome, UpgradeOutcome::Completed);
            EXPECT_TRUE(memoryIsImage);
            break;
        case Fault::None:
        case Fault::CancelTransfer:
            EXPECT_EQ(outcome, UpgradeOutcome::Completed);
            EXPECT_TRUE(memoryIsImage);
            EXPECT_EQ(result.retriesTotal, 0);
            if (!noRegister) {
                EXPECT_EQ(result.checksumValue, imageChecksum);
            }
            if (plan.cancelAtUpdate > 0 && plan.cancelAtUpdate < recordCount) {
                EXPECT_EQ(runUi.progress.updates.back().second, "Upgrade in progress ...\nCannot cancel!");
            }
            break;
        case Fault::ResendStorm:
            if (plan.stormLine >= 0 && plan.stormTimes >= 20) {
                EXPECT_EQ(outcome, UpgradeOutcome::TooManyFailures);
                EXPECT_EQ(device.ReceivedLines().size(), size_t(plan.stormLine));
            } else if (plan.stormLine >= 0) {
                EXPECT_EQ(outcome, UpgradeOutcome::Completed);
                EXPECT_EQ(result.retriesTotal, int(plan.stormTimes));
                EXPECT_TRUE(memoryIsImage);
            } else {
                EXPECT_TRUE(outcome == UpgradeOutcome::Completed || outcome == UpgradeOutcome::TooManyFailures);
                // Every resend asked for is made, but for the twentieth
                // rejection that ends the transfer.
                const unsigned unanswered = outcome == UpgradeOutcome::TooManyFailures ? 1 : 0;
                EXPECT_EQ(unsigned(result.retriesTotal), device.ResendsRequested() - unanswered);
            }
            break;
        case Fault::BusyStorm:
            // The first line's answer takes one busy reply; twenty more
            // outlast the wait for ready of the set after it.
            if (plan.device.busyRepliesPerLine >= 21 && recordCount >= 2) {
                EXPECT_EQ(outcome, UpgradeOutcome::DeviceNotResponding);
                EXPECT_EQ(status, "19");
                EXPECT_EQ(device.ReceivedLines().size(), 1u);
            } else {
                EXPECT_EQ(outcome, UpgradeOutcome::Completed);
                EXPECT_TRUE(memoryIsImage);
            }
            break;
        case Fault::Unplugged:
            if (plan.device.unplugAfterLine >= 0 && plan.device.unplugAfterLine < recordCount - 1) {
                EXPECT_EQ(outcome, UpgradeOutcome::DeviceNotResponding);
                EXPECT_EQ(status, "-1");
                EXPECT_EQ(device.ReceivedLines().size(), size_t(plan.device.unplugAfterLine + 1));
            } else {
                // Gone with the last line: taken, but nobody answers the
                // checksum read.
                EXPECT_EQ(outcome, UpgradeOutcome::Completed);
                if (recordCount > 0 && !noRegister) {
                    EXPECT_EQ(result.checksum, ChecksumResult::Unreadable);
                }
            }
            break;
        case Fault::BrickGone:
            EXPECT_NE(outcome, UpgradeOutcome::TooManyFailures);
            EXPECT_NE(outcome, UpgradeOutcome::SearchCancelled);
            if (outcome == UpgradeOutcome::DeviceNotResponding) {
                EXPECT_EQ(status, "-1");
                EXPECT_LT(device.ReceivedLines().size(), size_t(recordCount));
            }
            // A brick that went before the last line went out cannot have
            // carried the transfer to its end; one that went during the
            // last line leaves nobody to answer the checksum read.
            if (outcome == UpgradeOutcome::Completed) {
                EXPECT_GE(device.ReceivedLines().size() + 1, size_t(recordCount));
                if (device.ReceivedLines().size() < size_t(recordCount) && !noRegister) {
                    EXPECT_EQ(result.checksum, ChecksumResult::Unreadable);
                }
            }
            break;
        case Fault::Absent:
            EXPECT_EQ(outcome, UpgradeOutcome::NotDetected);
            EXPECT_EQ(runUi.progress.pulses.size(), 101u);
            EXPECT_TRUE(runUi.progress.updates.empty());
            break;
        case Fault::CancelSearch:
            EXPECT_EQ(outcome, UpgradeOutcome::SearchCancelled);
            EXPECT_EQ(int(runUi.progress.pulses.size()), plan.cancelAtPulse);
            EXPECT_TRUE(device.ReceivedLines().empty());
            break;
        case Fault::Frozen:
        case Fault::Replugged:
            // A brick that stops answering is let go; a re-plugged one is
            // found again by the next command.
            if (outcome != UpgradeOutcome::Completed) {
                EXPECT_TRUE(brickReleased);
            }
            break;
        case Fault::StaleRing:
            if (plan.device.plugInAtMs == 1'000'000'000) {
                EXPECT_EQ(outcome, UpgradeOutcome::NotDetected) << "a stale byte passed for the device";
            } else {
                EXPECT_EQ(outcome, UpgradeOutcome::Completed);
                EXPECT_EQ(result.retriesTotal, 0);
            }
            break;
        case Fault::LostBytes:
        case Fault::StatusPolls:
        case Fault::Mixed:
        case Fault::LostReplies:
        case Fault::ClockHeld:
        case Fault::SlowBytes:
        case Fault::SlowBytesOn131:
            EXPECT_TRUE(outcome == UpgradeOutcome::Completed || TransferFailed(outcome)
                        || outcome == UpgradeOutcome::NotDetected);
            break;
        }

        ++outcomes[OutcomeRow(result, imageChecksum)];
        ++faults[FaultName(plan.fault)];
        retries += result.retriesTotal;
        resendsAsked += device.ResendsRequested();
        linesTaken += long(device.ReceivedLines().size());
        sets += recordCount;
        telegrams += long(nxtdriver::SimulatedBrick()->CommandCount());

        EndRun();
        if (run + 1 == kWarmUpRuns) {
            heapAfterWarmUp = HeapInUse();
            residentAfterWarmUp = ResidentKb();
        }
    }

    const long heapGrowth = HeapInUse() - heapAfterWarmUp;
    const long residentGrowthKb = ResidentKb() - residentAfterWarmUp;
#ifndef QB_SOAK_SANITIZED
    // Under AddressSanitizer freed memory waits in quarantine, so the count
    // says nothing there; LeakSanitizer checks for leaks at exit instead.
    EXPECT_LT(heapGrowth, kHeapGrowthBound) << "the heap grew across the runs";
#endif

    std::printf("\nUpgrade soak: %d runs, seed 0x%X\n\n", kRuns, unsigned(kSeed));
    std::printf("  %-45s %5s\n", "outcome", "runs");
    for (const auto& [row, count] : outcomes)
        std::printf("  %-45s %5d\n", row.c_str(), count);
    std::printf("\n  %-45s %5s\n", "fault injected", "runs");
    for (Fault fault : kFaults)
        std::printf("  %-45s %5d\n", FaultName(fault), faults[FaultName(fault)]);
    std::printf("\n  sets in the images %ld, lines taken by devices %ld, telegrams %ld\n", sets, linesTaken,
                telegrams);
    std::printf("  resends asked by devices %ld, resends made (retries total) %ld\n", resendsAsked, retries);
    std::printf("  longest run %.1f s of virtual time; longest after the brick's last telegram %.1f s\n",
                double(longestRunMs) / 1000.0, double(longestAfterSilenceMs) / 1000.0);
    std::printf("  heap growth after run %d: %ld bytes; resident set growth %ld KB\n\n", kWarmUpRuns, heapGrowth,
                residentGrowthKb);
    EXPECT_EQ(outcomes.count("no outcome of a run"), 0u);
}

}  // namespace
