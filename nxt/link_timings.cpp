// The diagnosis' measurements: a few direct commands each, timed on the
// program's clock (the virtual one in tests, where they come out as the
// simulated brick's settings).
#include "nxt/link_timings.h"

#include "driver/clock.h"
#include "driver/telegram.h"
#include "nxt/channel_status.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

#include <algorithm>

namespace {

// The port's invalid window is about 20 ms; 200 polls leave room for a
// slow USB link. A transaction the brick does not finish within 100 ticks
// has timed out on the brick itself.
constexpr int kWindowPollLimit = 200;
constexpr int kTransactionPollLimit = 100;

double MillisecondsSince(uint64_t startUs)
{
    return static_cast<double>(nxtdriver::NowUs() - startUs) / 1000.0;
}

// What a poll tells a try.
enum class Seen { Waiting, Done, BusError, NotReady };

// Polls every kMeasurePollSleepMs until `judge` sees the awaited state or
// the try's end; the time is taken from `startUs` to the reply of that poll.
template <typename Judge>
TryEnd PollUntil(NxtConnection* connection, int limit, uint64_t startUs, Judge judge, double& milliseconds)
{
    for (int poll = 0; poll < limit; ++poll) {
        SleepMs(kMeasurePollSleepMs);
        const PortStatus port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        if (!port.answered)
            return TryEnd::NoReply;
        milliseconds = MillisecondsSince(startUs);
        switch (judge(port)) {
        case Seen::Waiting:
            break;
        case Seen::Done:
            return TryEnd::Measured;
        case Seen::BusError:
            return TryEnd::BusError;
        case Seen::NotReady:
            return TryEnd::NotReady;
        }
    }
    return TryEnd::NeverDone;
}

void Record(TimingSeries& series, TryEnd end, double milliseconds)
{
    ++series.tries;
    ++series.ends[static_cast<int>(end)];
    if (end == TryEnd::Measured)
        series.milliseconds.push_back(milliseconds);
}

Seen JudgeTransaction(const PortStatus& port, bool awaitsByte)
{
    if (port.status == kChannelBusError)
        return Seen::BusError;
    if (port.status == kChannelNotReady)
        return Seen::NotReady;
    if (awaitsByte)
        // The byte is in the ring while the channel takes its last step.
        return (port.status == kChannelIdle || port.status == kChannelPending) && port.bytesReady >= 1
                   ? Seen::Done
                   : Seen::Waiting;
    return port.status == kChannelIdle ? Seen::Done : Seen::Waiting;
}

// One LSWRITE of the address alone, reading `receiveLength` bytes, then the
// polls until the transaction is over.
TryEnd TimeTransaction(NxtConnection* connection, uint8_t address, uint8_t receiveLength, double& milliseconds)
{
    const uint8_t transmit[] = {address};
    const int status = LSWrite(connection, nxtdriver::kSensorPort1, transmit, receiveLength, sizeof transmit);
    const uint64_t startUs = nxtdriver::NowUs();
    if (status == kLsWriteNoReply)
        return TryEnd::NoReply;
    if (status != kChannelIdle)
        return TryEnd::Refused;
    const bool awaitsByte = receiveLength > 0;
    return PollUntil(connection, kTransactionPollLimit, startUs,
                     [awaitsByte](const PortStatus& port) { return JudgeTransaction(port, awaitsByte); },
                     milliseconds);
}

TimingSeries MeasureTransactions(NxtConnection* connection, uint8_t address, uint8_t receiveLength, int tries)
{
    TimingSeries series;
    for (int i = 0; i < tries && !BrickLost(connection); ++i) {
        double milliseconds = 0;
        const TryEnd end = TimeTransaction(connection, address, receiveLength, milliseconds);
        Record(series, end, milliseconds);
        if (receiveLength == 0 || end != TryEnd::Measured)
            continue;
        // Collected, so that no byte waits in the ring for the next try, and
        // the channel's last step let pass, or the next LSWRITE is refused.
        LSRead(connection, nxtdriver::kSensorPort1);
        double untilIdle = 0;
        PollUntil(connection, kTransactionPollLimit, nxtdriver::NowUs(),
                  [](const PortStatus& port) { return JudgeTransaction(port, false); }, untilIdle);
    }
    return series;
}

}  // namespace

TimingSummary Summarize(const std::vector<double>& milliseconds)
{
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    TimingSummary summary;
    summary.min = sorted.front();
    summary.max = sorted.back();
    summary.median = sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return summary;
}

TimingSeries MeasureRoundTrips(NxtConnection* connection, int tries, int32_t& millivolts)
{
    TimingSeries series;
    const uint8_t command[] = {nxtdriver::kOpGetBatteryLevel};
    for (int i = 0; i < tries && !BrickLost(connection); ++i) {
        uint8_t reply[4] = {};
        const uint64_t startUs = nxtdriver::NowUs();
        const uint32_t written = SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
        const double milliseconds = MillisecondsSince(startUs);
        if (written < sizeof reply) {
            Record(series, TryEnd::NoReply, 0);
            continue;
        }
        millivolts = reply[2] + 256 * reply[3];
        Record(series, TryEnd::Measured, milliseconds);
    }
    return series;
}

PortSetUp SetUpPort1(NxtConnection* connection)
{
    PortSetUp setUp;
    SetPort1LowSpeed(connection);
    PortStatus port;
    for (int poll = 0; poll < kWindowPollLimit && !BrickLost(connection); ++poll) {
        SleepMs(kMeasurePollSleepMs);
        port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        if (port.answered && port.status != kChannelNotReady) {
            setUp.ready = true;
            break;
        }
    }
    if (!setUp.ready || port.bytesReady == 0)
        return setUp;
    uint32_t replyLength = 0;
    const uint8_t* reply = LSRead(connection, nxtdriver::kSensorPort1, &replyLength);
    if (replyLength > kLsReadFirstDataByte) {
        const uint32_t count = std::min<uint32_t>(reply[kLsReadCountByte], replyLength - kLsReadFirstDataByte);
        setUp.ringBytes.assign(reply + kLsReadFirstDataByte, reply + kLsReadFirstDataByte + count);
    }
    return setUp;
}

TimingSeries MeasureInvalidWindows(NxtConnection* connection, int tries)
{
    TimingSeries series;
    for (int i = 0; i < tries && !BrickLost(connection); ++i) {
        SetPort1Type(connection, i % 2 == 0 ? nxtdriver::kSensorTypeLowSpeed : nxtdriver::kSensorTypeLowSpeed9V);
        const uint64_t startUs = nxtdriver::NowUs();
        double milliseconds = 0;
        const TryEnd end = PollUntil(
            connection, kWindowPollLimit, startUs,
            [](const PortStatus& port) { return port.status == kChannelNotReady ? Seen::Waiting : Seen::Done; },
            milliseconds);
        Record(series, end, milliseconds);
    }
    return series;
}

TimingSeries MeasureWriteBusy(NxtConnection* connection, uint8_t address, int tries)
{
    return MeasureTransactions(connection, address, 0, tries);
}

TimingSeries MeasureReadTimes(NxtConnection* connection, uint8_t address, int tries)
{
    return MeasureTransactions(connection, address, 1, tries);
}
