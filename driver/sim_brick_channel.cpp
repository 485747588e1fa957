// A simulated sensor port's low-speed channel: a transaction's attempts on
// the bus, what the device there makes of them, the bytes landing in the
// receive ring, and the status the firmware's channel check gives.
#include "driver/sim_brick.h"

#include "driver/sim_brick_firmware.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

namespace {

// The firmware makes another attempt at a transaction whose address was not
// acknowledged, up to this many in all, then gives up.
constexpr unsigned kTransactionAttempts = 4;
// A new attempt starts one tick after the last one failed.
constexpr uint64_t kRetryRestartMs = 1;

// After the read address the brick waits about six of its 42.6 us bit-bang
// interrupts before it clocks the first data bit, and about four between
// later bytes. A device that holds the clock low longer than that makes it
// give up the read.
constexpr unsigned kFirstReadByteSlackMicroseconds = 350;
constexpr unsigned kLaterReadByteSlackMicroseconds = 170;

}  // namespace

bool SimBrick::ResendsTheSameBytes() const
{
    return settings_.firmwareMajor > 1 || (settings_.firmwareMajor == 1 && settings_.firmwareMinor >= 31);
}

void SimBrick::ScheduleAttempt(PortState& port, uint64_t startMs)
{
    // The address goes out again before the bytes read.
    const size_t busBytes = port.txLength + (port.rxLength > 0 ? 1 + port.rxLength : 0);
    const uint64_t busMs = (busBytes * settings_.timings.busMicrosecondsPerByte + 999) / 1000;
    ++port.attempts;
    port.busStartMs = startMs;
    port.landsAtMs = port.busStartMs + busMs;
    port.idleAtMs = port.landsAtMs + settings_.timings.transactionDoneMs;
}

bool SimBrick::SendAttempt(PortState& port, SimBusResult& result, uint8_t* rx)
{
    // No address byte, no low-speed type or no device: nobody acknowledges.
    if (port.txLength == 0 || !IsLowSpeedType(port.type) || !port.device)
        return false;
    // Older firmware takes each attempt's bytes from where the last attempt
    // stopped reading the send buffer: attempt k carries the bytes from
    // (k - 1) * n on, stale ones of earlier writes, the first of them taken
    // as the address.
    uint8_t tx[kLowSpeedBufferSize];
    const size_t offset = ResendsTheSameBytes() ? 0 : (port.attempts - 1) * port.txLength;
    for (size_t i = 0; i < port.txLength; ++i)
        tx[i] = port.sendBuffer[(offset + i) % kLowSpeedBufferSize];
    if ((tx[0] & 1) == 0) {
        result = port.device->Transaction(port.busStartMs, tx, port.txLength, rx, port.rxLength);
        return port.rxLength > 0;
    }
    // An odd address asks the device there (one less, as the device knows
    // it) to send. It sends for as long as the brick clocks its own bytes
    // out, which the brick does not take in; no read of the transaction's own
    // follows.
    uint8_t discarded[kLowSpeedBufferSize];
    const uint8_t address = static_cast<uint8_t>(tx[0] & 0xFE);
    result = port.device->Transaction(port.busStartMs, &address, 1, discarded,
                                      std::max<size_t>(1, port.txLength - 1));
    return false;
}

void SimBrick::Advance(PortState& port, uint64_t now)
{
    while (port.channel == Channel::Pending) {
        // A device still holding the clock low when an attempt starts: the
        // brick finds the bus busy and gives up at once, with no more
        // attempts.
        if (now >= port.busStartMs && port.busStartMs < port.busHeldUntilMs) {
            port.channel = Channel::Error;
            break;
        }
        if (now < port.landsAtMs)
            break;
        uint8_t rx[kLowSpeedBufferSize] = {};
        SimBusResult result;
        const bool read = SendAttempt(port, result, rx);
        port.busHeldUntilMs = std::max(port.busHeldUntilMs, result.busHeldUntilMs);
        const unsigned slack = result.clockHoldByte == 0 ? kFirstReadByteSlackMicroseconds
                                                         : kLaterReadByteSlackMicroseconds;
        const bool clockHeldTooLong = result.clockHoldByte < port.rxLength && result.clockHoldMicroseconds > slack;
        if (!result.acknowledged) {
            if (port.attempts < kTransactionAttempts)
                ScheduleAttempt(port, port.landsAtMs + kRetryRestartMs);
            else
                port.channel = Channel::Error;
        } else if (read && (result.replyLost || clockHeldTooLong)) {
            // A failed read is not sent again, and its bytes never land.
            port.channel = Channel::Error;
        } else {
            // The received bytes land in the ring all at once.
            for (size_t i = 0; read && i < port.rxLength; ++i) {
                port.ring[port.ringIn] = rx[i];
                port.ringIn = (port.ringIn + 1) % kLowSpeedBufferSize;
            }
            port.channel = Channel::Done;
        }
    }
    if (port.channel == Channel::Done && now >= port.idleAtMs)
        port.channel = Channel::Idle;
}

uint8_t SimBrick::ChannelStatus(const PortState& port, uint64_t now) const
{
    if (!IsLowSpeedType(port.type) || now < port.validFromMs)
        return kReplyStatusNotReady;
    switch (port.channel) {
    case Channel::Idle: return kReplyStatusSuccess;
    case Channel::Pending:
    case Channel::Done: return kReplyStatusPending;
    case Channel::Error: return kReplyStatusBusError;
    }
    return kReplyStatusBusError;
}

uint8_t SimBrick::BytesReady(const PortState& port)
{
    return static_cast<uint8_t>((port.ringIn - port.ringOut + kLowSpeedBufferSize) % kLowSpeedBufferSize);
}

void SimBrick::StartTransaction(PortState& port, const uint8_t* tx, size_t txLength, size_t rxLength, uint64_t now)
{
    std::memcpy(port.sendBuffer, tx, txLength);
    port.txLength = txLength;
    port.rxLength = rxLength;
    port.channel = Channel::Pending;
    port.attempts = 0;
    ScheduleAttempt(port, now + settings_.timings.transactionStartMs);
}

}  // namespace nxtdriver
