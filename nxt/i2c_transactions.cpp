// The three I2C transactions on sensor port 1. Their polls and sleeps are
// fixed, at two paces for the byte write and the query; why they are what
// they are is in I2C-NOTES.txt.
#include "nxt/i2c_transactions.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/telegram.h"
#include "nxt/channel_status.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

#include <cstring>

namespace {

// A port that never goes idle, or a status query that keeps failing (which
// reads as one byte ready), would otherwise hold a register read for ever:
// 100 polls of 30 ms is about 3 s, far longer than any real transaction.
constexpr int kIdlePollLimit = 100;
constexpr unsigned kIdlePollSleepMs = 30;

// A byte write is polled every kWritePollSleepMs until the channel is idle
// again. A one-byte write takes the brick about 5 ms; 20 polls leave room
// for a slow brick and for the brick's own four attempts at a NACKed byte.
constexpr int kWritePollLimit = 20;
// A write refused because the channel was still busy is sent again once it
// is idle, this many sends in all.
constexpr int kWriteSendLimit = 3;
// A write that ended in the bus error never reached the device: the brick's
// own attempts after a NACK send other bytes on most firmware (1.28
// included), the same bytes only from 1.31. It is sent again after a pause,
// which a device slow to take bytes needs, this many sends in all.
constexpr int kBusErrorSendLimit = 3;
constexpr unsigned kBusErrorPauseMs = 10;

constexpr int kQueryPollLimit = 21;
constexpr unsigned kQueryPollSleepMs = 5;

// Polls after setting the port's type until it takes commands (about 20 ms).
constexpr int kSettlePollLimit = 10;
constexpr unsigned kSettlePollSleepMs = 5;

// How one wait polls: the pause before its first poll, how often, and the
// pause after each poll.
struct PollPace {
    int limit;
    unsigned firstPauseMs;
    unsigned sleepMs;
    // The wide pace (and the standard query) sleeps after every poll, the
    // one that ends the wait included; the others go on at once.
    bool sleepAfterLast;
};

// Every pace gives a write about the same time in sleeps before it gives
// up, 20 polls' worth of 10 ms: the fast and the wide pace 200 ms, the
// standard pace 10 ms more for its sleep before the first poll.
PollPace WritePolls(LinkPace pace)
{
    constexpr unsigned kWriteSleepsMs = kWritePollLimit * kWritePollSleepMs;
    switch (pace) {
    case LinkPace::Fast:
        return {int((kWriteSleepsMs - kFastWriteFirstPauseMs) / kFastPollSleepMs), kFastWriteFirstPauseMs,
                kFastPollSleepMs, false};
    case LinkPace::Standard:
        return {kWritePollLimit, kWritePollSleepMs, kWritePollSleepMs, false};
    case LinkPace::Wide:
        break;
    }
    return {kWritePollLimit, 0, kWritePollSleepMs, true};
}

PollPace QueryPolls(LinkPace pace)
{
    if (pace == LinkPace::Fast)
        return {kQueryPollLimit * int(kQueryPollSleepMs / kFastPollSleepMs), 0, kFastPollSleepMs, false};
    return {kQueryPollLimit, 0, kQueryPollSleepMs, true};
}

void PauseAfterPoll(const PollPace& polls, bool waitOver)
{
    if (!waitOver || polls.sleepAfterLast)
        SleepMs(polls.sleepMs);
}

// Polls until the port reports no bytes ready; false when it never did, or
// when the brick stopped answering.
bool WaitForIdlePort(NxtConnection* connection)
{
    for (int poll = 0; poll < kIdlePollLimit; ++poll) {
        const PortStatus port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        SleepMs(kIdlePollSleepMs);
        if (!port.answered)
            return false;
        if (port.bytesReady == 0)
            return true;
    }
    return false;
}

enum class ChannelEnd { Idle, BusError, NoReply, StillBusy };

ChannelEnd ChannelEndOf(const PortStatus& port)
{
    if (!port.answered)
        return ChannelEnd::NoReply;
    if (port.status == kChannelIdle)
        return ChannelEnd::Idle;
    if (port.status == kChannelBusError)
        return ChannelEnd::BusError;
    return ChannelEnd::StillBusy;
}

// Polls (every 10 ms at the standard pace) until the channel's transaction
// has ended.
ChannelEnd WaitForChannel(NxtConnection* connection, const PollPace& polls)
{
    if (polls.firstPauseMs > 0)
        SleepMs(polls.firstPauseMs);
    for (int poll = 0; poll < polls.limit; ++poll) {
        const ChannelEnd end = ChannelEndOf(LSGetPortStatus(connection, nxtdriver::kSensorPort1));
        PauseAfterPoll(polls, end != ChannelEnd::StillBusy);
        if (end != ChannelEnd::StillBusy)
            return end;
    }
    return ChannelEnd::StillBusy;
}

}  // namespace

int I2CReadRegister(NxtConnection* connection, uint8_t deviceAddress, uint8_t reg, uint8_t count,
                    uint8_t* destination)
{
    std::memset(destination, 0, count);
    if (!WaitForIdlePort(connection))
        return -1;
    const uint8_t transmit[] = {deviceAddress, reg};
    // A write the brick refused (0xE0: the channel still busy, or the port
    // not ready yet) asked nothing; it is sent again once the channel is
    // free. A read that never went out has read nothing.
    int status = LSWrite(connection, nxtdriver::kSensorPort1, transmit, count, sizeof transmit);
    for (int send = 1; send < kWriteSendLimit && status == kChannelNotReady; ++send) {
        const ChannelEnd end = WaitForChannel(connection, WritePolls(LinkPace::Standard));
        if (end == ChannelEnd::NoReply || end == ChannelEnd::StillBusy)
            return -1;
        status = LSWrite(connection, nxtdriver::kSensorPort1, transmit, count, sizeof transmit);
    }
    if (status != kChannelIdle)
        return -1;
    if (!WaitForIdlePort(connection))
        return -1;
    SleepMs(kIdlePollSleepMs);
    uint32_t replyLength = 0;
    const uint8_t* reply = LSRead(connection, nxtdriver::kSensorPort1, &replyLength);
    // Any number of bytes read counts as success; it is not compared with
    // count, and the copy takes count bytes whatever arrived. A read the
    // driver could not carry out has read nothing, whatever an earlier reply
    // left in the shared area.
    if (replyLength <= kLsReadFirstDataByte || reply[kLsReadCountByte] == 0)
        return -1;
    std::memcpy(destination, reply + kLsReadFirstDataByte, count);
    return 0;
}

ByteWrite I2CWrite(NxtConnection* connection, const uint8_t* transmit, uint8_t length, LinkPace pace,
                   bool* metBusError)
{
    PollPace polls = WritePolls(pace);
    if (metBusError)
        *metBusError = false;
    // A write-only transaction never shows bytes ready, so only the
    // channel's status tells that the bytes went out: pending (0x20) while
    // they are on their way, idle (0x00) once they are on the bus, the bus
    // error (0xDD) when the device never took them. A write the brick
    // refused (0xE0, still busy with the last one, or the port not ready yet
    // after a change of type) is not on the bus at all. The status is polled
    // before anything else is written: a write accepted in the error state
    // clears it, and lost bytes would go unseen.
    int refusals = 0;
    int busErrors = 0;
    for (;;) {
        const int status = LSWrite(connection, nxtdriver::kSensorPort1, transmit, 0, length);
        if (status == kLsWriteNoReply)
            return ByteWrite::NoReply;
        const ChannelEnd end = WaitForChannel(connection, polls);
        if (end == ChannelEnd::NoReply)
            return ByteWrite::NoReply;
        if (status != kChannelIdle) {
            // Refused; once the channel is free, send it again. (A channel
            // in its error state takes a new write, too.)
            if (end == ChannelEnd::StillBusy || ++refusals == kWriteSendLimit)
                return ByteWrite::NotDelivered;
            continue;
        }
        if (end == ChannelEnd::Idle) {
            if (busErrors > 0)
                return ByteWrite::ConfirmedAfterBusError;
            return refusals == 0 ? ByteWrite::Confirmed : ByteWrite::ConfirmedAfterRefusal;
        }
        if (end == ChannelEnd::BusError && metBusError)
            *metBusError = true;
        if (end == ChannelEnd::StillBusy || ++busErrors == kBusErrorSendLimit)
            return ByteWrite::NotDelivered;
        SleepMs(kBusErrorPauseMs);
        // The device was slow to take the byte: at the fast pace the next
        // byte would follow the byte sent again as closely as this one
        // followed the last, so it is confirmed at the standard pace.
        if (pace == LinkPace::Fast)
            polls = WritePolls(LinkPace::Standard);
    }
}

ByteWrite I2CWriteByte(NxtConnection* connection, uint8_t deviceAddress, uint8_t value, LinkPace pace,
                       bool* metBusError)
{
    const uint8_t transmit[] = {deviceAddress, value};
    return I2CWrite(connection, transmit, sizeof transmit, pace, metBusError);
}

namespace {

// The oldest byte an LSREAD hands over, or no reply.
int8_t ReadOldestByte(NxtConnection* connection)
{
    // A read the driver could not carry out writes nothing, and the shared
    // area still holds the last byte a device sent, often the bootloader's
    // "ready": taking that would let a transfer carry on as if every line
    // were accepted. A read that brought no data byte is no reply.
    uint32_t replyLength = 0;
    const uint8_t* reply = LSRead(connection, nxtdriver::kSensorPort1, &replyLength);
    if (replyLength <= kLsReadFirstDataByte || reply[kLsReadCountByte] == 0)
        return kNoReply;
    return static_cast<int8_t>(reply[kLsReadFirstDataByte]);
}

}  // namespace

int8_t I2CQueryByte(uint8_t deviceAddress, uint8_t reg, LinkPace pace)
{
    NxtConnection* connection = g_nxtConnection;
    const PollPace polls = QueryPolls(pace);

    // The byte of a query that gave up waiting is the answer a caller
    // reading again is after; it is collected before anything new is sent,
    // so that unread bytes never pile up in the ring (past sixteen they
    // overwrite each other).
    const bool earlierUncollected = connection->answerUncollected;
    if (connection->answerUncollected) {
        const PortStatus port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        if (!port.answered)
            return kNoReply;
        connection->answerUncollected = false;
        if (port.status == kChannelIdle && port.bytesReady >= 1)
            return ReadOldestByte(connection);
    }

    // No register: the address goes out alone, as the bootloader's reply
    // read wants it.
    const uint8_t transmit[] = {deviceAddress, reg};
    const uint8_t transmitLength = reg == kNoRegister ? 1 : 2;
    const int written = LSWrite(connection, nxtdriver::kSensorPort1, transmit, 1, transmitLength);
    if (written == kLsWriteNoReply)
        return kNoReply;
    // A write the brick refused (0xE0: the channel busy, or the port not
    // ready) asked the device nothing. Polling on would wait for an answer
    // never asked for, and could take a byte someone else's transaction
    // brought (a program on the brick) for the device's. The record of an
    // earlier query's byte still to come is left as it was.
    if (written != kChannelIdle) {
        connection->answerUncollected = earlierUncollected;
        return kNoReply;
    }

    // The reply is there once the transaction is over (channel idle) with a
    // byte in the ring. Bytes ready alone is not enough: bytes left over from
    // before count too, and a transaction that found no device (bus error)
    // must never be read as if one had answered.
    bool ready = false;
    bool failed = false;
    for (int poll = 0; poll < polls.limit && !ready; ++poll) {
        const PortStatus port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        ready = port.answered && port.status == kChannelIdle && port.bytesReady >= 1;
        PauseAfterPoll(polls, ready || !port.answered);
        if (!port.answered) {
            connection->answerUncollected = true;
            return kNoReply;
        }
        failed = port.status == kChannelBusError;
    }
    if (!ready) {
        // Still pending after all the polls: its byte may come yet.
        connection->answerUncollected = !failed;
        return kNoReply;
    }
    // The oldest byte is taken: the device commands empty the ring before
    // they start, and a query collects what an earlier one left, so any
    // byte before this transaction's own is an answer of the same device
    // that the caller, reading again, is still waiting for.
    return ReadOldestByte(connection);
}

void DiscardPort1Ring(NxtConnection* connection)
{
    PortStatus port;
    for (int poll = 0; poll < kSettlePollLimit; ++poll) {
        port = LSGetPortStatus(connection, nxtdriver::kSensorPort1);
        if (!port.answered || port.status != kChannelNotReady)
            break;
        SleepMs(kSettlePollSleepMs);
    }
    if (port.answered && port.bytesReady > 0)
        LSRead(connection, nxtdriver::kSensorPort1);
}

namespace {

// The time from sending a transaction's LSWRITE to the end of its wait at
// `polls`, when the channel is done `channelMs` after the brick took it.
double TypicalWaitMs(double roundTripMs, const PollPace& polls, double channelMs)
{
    const double taken = roundTripMs;
    double now = taken + polls.firstPauseMs;
    for (int poll = 0; poll < polls.limit; ++poll) {
        now += roundTripMs;
        const bool over = now - taken >= channelMs;
        if (!over || polls.sleepAfterLast)
            now += polls.sleepMs;
        if (over)
            break;
    }
    return now;
}

}  // namespace

double TypicalByteWriteMs(double roundTripMs, LinkPace pace)
{
    return TypicalWaitMs(roundTripMs, WritePolls(pace), kTypicalWriteChannelMs);
}

double TypicalQueryMs(double roundTripMs, LinkPace pace)
{
    return TypicalWaitMs(roundTripMs, QueryPolls(pace), kTypicalReadChannelMs) + roundTripMs;
}

double TypicalRegisterReadMs(double roundTripMs)
{
    return 4 * roundTripMs + 3 * kIdlePollSleepMs;
}
