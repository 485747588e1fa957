// The simulated brick: telegram dispatch and the low-speed channel model.
#include "driver/sim_brick.h"

#include "driver/clock.h"
#include "driver/status_codes.h"
#include "driver/telegram.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

namespace {

constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kPending = 0x20;
constexpr uint8_t kBusError = 0xDD;
constexpr uint8_t kChannelNotReady = 0xE0;
constexpr uint8_t kInvalidSize = 0xED;
constexpr uint8_t kIllegalValue = 0xC0;
constexpr uint8_t kUnknownCommand = 0xBE;
constexpr uint8_t kNoActiveProgram = 0xEC;

constexpr uint8_t kTypeLowSpeed = 0x0A;
constexpr uint8_t kTypeLowSpeed9V = 0x0B;

constexpr size_t kLowSpeedBufferSize = 16;
constexpr size_t kLsReadDataBytes = 16;

// Replies the host never collected stay queued; beyond this many the oldest
// are lost, as a real endpoint cannot hold more either.
constexpr size_t kMaxQueuedReplies = 4;

// A reply the host does not collect holds the brick's main loop this long
// (its USB write waits for the host), so the next telegram waits too.
constexpr uint64_t kUnreadReplyHoldMs = 500;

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

// What the program on the brick does on port 1 at each poll: a one-byte read
// of register 0x42 of the sensor at address 0x02.
constexpr uint8_t kProgramQuery[] = {0x02, 0x42};
constexpr size_t kProgramQueryReadLength = 1;
// A file name of 15.3 characters and its NUL, as GETCURRENTPROGRAMNAME
// answers it.
constexpr size_t kProgramNameBytes = 20;

bool IsLowSpeedType(uint8_t type)
{
    return type == kTypeLowSpeed || type == kTypeLowSpeed9V;
}

void PutU16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

std::vector<uint8_t> ReplyHeader(uint8_t opcode, uint8_t status)
{
    return {kReplyTelegram, opcode, status};
}

}  // namespace

SimBrick::SimBrick(const SimBrickSettings& settings) : settings_(settings)
{
    // The sleep timer starts when the brick is switched on.
    lastKeepAliveMs_ = std::max<uint64_t>(NowMs(), settings_.appearsAtMs);
    // Left over from a host program that never read its reply.
    PortState& port1 = ports_[0];
    for (size_t i = 0; i < settings_.receiveRing.size() && i + 1 < kLowSpeedBufferSize; ++i) {
        port1.ring[port1.ringIn] = settings_.receiveRing[i];
        port1.ringIn = (port1.ringIn + 1) % kLowSpeedBufferSize;
    }
    programRunning_ = !settings_.program.empty();
    if (programRunning_ && settings_.programUsesPort1) {
        // The program set its sensor's type when it started, long ago.
        port1.type = kTypeLowSpeed9V;
        port1.validFromMs = 0;
    }
}

SimBrick::~SimBrick() = default;

std::string SimBrick::UsbSerial() const
{
    // The settings never change once the brick is made.
    std::string serial;
    for (uint8_t byte : settings_.bluetoothAddress) {
        static const char kDigits[] = "0123456789ABCDEF";
        serial += kDigits[byte >> 4];
        serial += kDigits[byte & 0x0F];
    }
    return serial;
}

void SimBrick::PlugDevice(unsigned port, std::unique_ptr<SimI2CDevice> device)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (port < 4)
        ports_[port].device = std::move(device);
}

bool SimBrick::OnBusLocked(uint64_t now)
{
    if (gone_)
        return false;
    if (!settings_.present || now < settings_.appearsAtMs)
        return false;
    if (settings_.replugAtMs != 0 && now >= settings_.replugAtMs) {
        if (!replugged_) {
            replugged_ = true;
            ++session_;
            replies_.clear();
        }
        if (now < settings_.replugAtMs + kReplugAbsentMs)
            return false;
    }
    const uint64_t sleepAfterMs = static_cast<uint64_t>(settings_.sleepAfterMinutes) * 60000;
    // Compared as a sum: a clock read before the timer started must not
    // wrap round to a long time asleep.
    if (!asleep_ && sleepAfterMs != 0 && now >= lastKeepAliveMs_ + sleepAfterMs)
        asleep_ = true;
    if (asleep_) {
        // Off until somebody presses its button.
        const uint64_t asleepFromMs = lastKeepAliveMs_ + sleepAfterMs;
        if (settings_.wakeAtMs == 0 || settings_.wakeAtMs <= asleepFromMs || now < settings_.wakeAtMs)
            return false;
        SwitchOn(settings_.wakeAtMs);
    }
    return true;
}

void SimBrick::SwitchOn(uint64_t now)
{
    asleep_ = false;
    ++session_;
    replies_.clear();
    lastKeepAliveMs_ = now;
    // A new start of the firmware: no program runs, every port is
    // unconfigured and empty, and the devices were without power.
    programRunning_ = false;
    ResetPorts();
    for (PortState& port : ports_) {
        port.busHeldUntilMs = 0;
        if (port.device)
            port.device->PowerUp(now);
    }
}

void SimBrick::ResetPorts()
{
    for (PortState& port : ports_) {
        std::unique_ptr<SimI2CDevice> device = std::move(port.device);
        const uint64_t busHeldUntilMs = port.busHeldUntilMs;
        port = PortState();
        port.device = std::move(device);
        port.busHeldUntilMs = busHeldUntilMs;
    }
}

bool SimBrick::ResendsTheSameBytes() const
{
    return settings_.firmwareMajor > 1 || (settings_.firmwareMajor == 1 && settings_.firmwareMinor >= 31);
}

bool SimBrick::SessionOver(uint32_t session, uint64_t now)
{
    return !OnBusLocked(now) || (session != 0 && session != session_);
}

bool SimBrick::OnBus()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return OnBusLocked(NowMs());
}

uint32_t SimBrick::UsbSession()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OnBusLocked(NowMs());
    return session_;
}

int SimBrick::Receive(const uint8_t* telegram, size_t length, uint32_t session)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (SessionOver(session, NowMs()))
        return kStatusDeviceGone;
    if (settings_.faults.goneAfterCommands != 0 && commandCount_ >= settings_.faults.goneAfterCommands) {
        gone_ = true;
        replies_.clear();
        return kStatusDeviceGone;
    }
    if (settings_.faults.frozenAfterCommands != 0 && commandCount_ >= settings_.faults.frozenAfterCommands) {
        // Still enumerated, but its firmware no longer takes telegrams.
        frozen_ = true;
        replies_.clear();
    }
    if (frozen_)
        return kStatusTimeout;
    // The brick's loop is still waiting for the host to collect a reply.
    const uint64_t heldUntil = lastReplyQueuedMs_ + kUnreadReplyHoldMs;
    if (!replies_.empty() && NowMs() < heldUntil)
        PassTimeMs(static_cast<unsigned>(heldUntil - NowMs()));
    // The telegram's round trip costs its time on either clock, so that
    // real-time runs do not assume a free USB link.
    PassTimeMs(settings_.timings.usbRoundTripMs);
    const uint64_t now = NowMs();
    RunProgram(now);

    lastTelegramMs_ = now;
    telegrams_.emplace_back(telegram, telegram + length);
    if (telegrams_.size() > kSimTelegramLogSize)
        telegrams_.pop_front();
    ++commandCount_;
    std::vector<uint8_t> reply;
    Run(telegram, length, now, reply);
    if (!reply.empty()) {
        if (replies_.size() == kMaxQueuedReplies)
            replies_.pop_front();
        replies_.push_back(std::move(reply));
        lastReplyQueuedMs_ = now;
    }
    return kStatusSuccess;
}

int SimBrick::TakeReply(uint8_t* buffer, size_t capacity, uint32_t session)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (SessionOver(session, NowMs()))
        return kStatusDeviceGone;
    if (frozen_ || replies_.empty())
        return kStatusTimeout;
    std::vector<uint8_t> reply = std::move(replies_.front());
    replies_.pop_front();
    // A reply longer than the host's buffer is a USB overflow.
    if (reply.size() > capacity)
        return kStatusIoError;
    std::memcpy(buffer, reply.data(), reply.size());
    return static_cast<int>(reply.size());
}

void SimBrick::ResetUsb()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    replies_.clear();
}

void SimBrick::Run(const uint8_t* telegram, size_t length, uint64_t now, std::vector<uint8_t>& reply)
{
    if (length < 2)
        return;
    const uint8_t type = telegram[0];
    const uint8_t opcode = telegram[1];
    // Any other type byte is ignored silently, as the brick does.
    if ((type & 0x7F) > kSystemReplyWanted)
        return;

    if ((type & 0x7F) == kSystemReplyWanted) {
        if (opcode == kOpGetFirmwareVersion) {
            reply = ReplyHeader(opcode, kSuccess);
            reply.insert(reply.end(), {settings_.protocolMinor, settings_.protocolMajor,
                                       settings_.firmwareMinor, settings_.firmwareMajor});
        } else if (opcode == kOpGetDeviceInfo) {
            reply = ReplyHeader(opcode, kSuccess);
            uint8_t name[15] = {};
            std::memcpy(name, settings_.name.data(), std::min(settings_.name.size(), sizeof name));
            reply.insert(reply.end(), name, name + sizeof name);
            reply.insert(reply.end(), settings_.bluetoothAddress, settings_.bluetoothAddress + 6);
            reply.push_back(0);
            reply.insert(reply.end(), 4, 0);  // no Bluetooth connections
            PutU32(reply, settings_.availableFlash);
        } else {
            reply = ReplyHeader(opcode, kUnknownCommand);
        }
    } else {
        switch (opcode) {
        case kOpStopProgram:
            RunStopProgram(now, reply);
            break;
        case kOpGetCurrentProgramName:
            RunGetCurrentProgramName(reply);
            break;
        case kOpSetInputMode:
            RunSetInputMode(telegram, length, now, reply);
            break;
        case kOpGetBatteryLevel:
            reply = ReplyHeader(opcode, kSuccess);
            PutU16(reply, settings_.batteryMillivolts);
            break;
        case kOpKeepAlive:
            lastKeepAliveMs_ = now;
            reply = ReplyHeader(opcode, kSuccess);
            PutU32(reply, settings_.sleepAfterMinutes * 60000u);
            break;
        case kOpLsGetStatus:
        case kOpLsWrite:
        case kOpLsRead:
            // The port is checked before anything else, and a bad one gets
            // the three-byte reply whatever the command's own layout.
            if (length < 3 || telegram[2] >= 4) {
                reply = ReplyHeader(opcode, kIllegalValue);
            } else if (opcode == kOpLsGetStatus) {
                if (StatusPollFails())
                    return;
                RunLsGetStatus(ports_[telegram[2]], now, reply);
            } else if (opcode == kOpLsWrite) {
                RunLsWrite(ports_[telegram[2]], telegram, length, now, reply);
            } else if ((type & 0x80) == 0) {
                // An LSREAD that asks for no reply does nothing at all: it
                // would hand its bytes to nobody, so the ring keeps them.
                RunLsRead(ports_[telegram[2]], now, reply);
            }
            break;
        default:
            reply = ReplyHeader(opcode, kUnknownCommand);
        }
    }
    if (type & 0x80)
        reply.clear();
}

void SimBrick::RunSetInputMode(const uint8_t* telegram, size_t length, uint64_t now, std::vector<uint8_t>& reply)
{
    if (length < 5 || telegram[2] >= 4) {
        reply = ReplyHeader(kOpSetInputMode, kIllegalValue);
        return;
    }
    PortState& port = ports_[telegram[2]];
    Advance(port, now);
    const uint8_t type = telegram[3];
    if (type != port.type) {
        // A transaction cut off by a change of type ends in the error state.
        if (port.channel == Channel::Pending)
            port.channel = Channel::Error;
        port.type = type;
        // Applied on the next tick, then invalid for the window.
        port.validFromMs = now + 1 + settings_.timings.typeChangeInvalidMs;
    }
    // The same type again leaves the port's data valid. (The firmware marks
    // it invalid until its next tick, which is over before it reads the next
    // telegram.)
    port.mode = telegram[4];
    reply = ReplyHeader(kOpSetInputMode, kSuccess);
}

void SimBrick::RunStopProgram(uint64_t now, std::vector<uint8_t>& reply)
{
    if (!programRunning_) {
        reply = ReplyHeader(kOpStopProgram, kNoActiveProgram);
        return;
    }
    // What the program started on port 1 is over with it.
    RunProgram(now);
    programRunning_ = false;
    ResetPorts();
    reply = ReplyHeader(kOpStopProgram, kSuccess);
}

void SimBrick::RunGetCurrentProgramName(std::vector<uint8_t>& reply)
{
    // The reply has its full length either way; without a program the name
    // is all zeros.
    reply = ReplyHeader(kOpGetCurrentProgramName, programRunning_ ? kSuccess : kNoActiveProgram);
    uint8_t name[kProgramNameBytes] = {};
    if (programRunning_)
        std::memcpy(name, settings_.program.data(), std::min(settings_.program.size(), kProgramNameBytes - 1));
    reply.insert(reply.end(), name, name + sizeof name);
}

void SimBrick::RunProgram(uint64_t now)
{
    if (!programRunning_ || !settings_.programUsesPort1)
        return;
    // Its polls are counted from the first telegram the brick takes, so
    // that they fall on the same times whenever the brick was made.
    if (programNextPollMs_ == 0)
        programNextPollMs_ = now + kSimProgramPollMs;
    PortState& port = ports_[0];
    while (programNextPollMs_ <= now) {
        const uint64_t at = programNextPollMs_;
        programNextPollMs_ += kSimProgramPollMs;
        Advance(port, at);
        const uint8_t status = ChannelStatus(port, at);
        if (status == kChannelNotReady)
            continue;
        // It reads what waits in the ring first, whoever asked for it.
        if ((status == kSuccess || status == kPending) && BytesReady(port) > 0)
            port.ringOut = port.ringIn;
        // Then its next poll, when the channel takes one; if ours is still
        // running it tries again next time.
        if (port.channel == Channel::Idle || port.channel == Channel::Error)
            StartTransaction(port, kProgramQuery, sizeof kProgramQuery, kProgramQueryReadLength, at);
    }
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
        return kChannelNotReady;
    switch (port.channel) {
    case Channel::Idle: return kSuccess;
    case Channel::Pending:
    case Channel::Done: return kPending;
    case Channel::Error: return kBusError;
    }
    return kBusError;
}

uint8_t SimBrick::BytesReady(const PortState& port)
{
    return static_cast<uint8_t>((port.ringIn - port.ringOut + kLowSpeedBufferSize) % kLowSpeedBufferSize);
}

bool SimBrick::StatusPollFails()
{
    const SimFaults& faults = settings_.faults;
    const uint32_t number = ++statusPollCount_;
    if (faults.statusPollFailFirst == 0 || number < faults.statusPollFailFirst)
        return false;
    return faults.statusPollFailCount == 0 || number - faults.statusPollFailFirst < faults.statusPollFailCount;
}

void SimBrick::RunLsGetStatus(PortState& port, uint64_t now, std::vector<uint8_t>& reply)
{
    Advance(port, now);
    reply = ReplyHeader(kOpLsGetStatus, ChannelStatus(port, now));
    // The count of unread bytes is given whatever the status.
    reply.push_back(BytesReady(port));
}

void SimBrick::RunLsWrite(PortState& port, const uint8_t* telegram, size_t length, uint64_t now,
                          std::vector<uint8_t>& reply)
{
    Advance(port, now);
    if (length < 5) {
        reply = ReplyHeader(kOpLsWrite, kIllegalValue);
        return;
    }
    const size_t txLength = telegram[3];
    const size_t rxLength = telegram[4];
    // A telegram shorter than the bytes it announces is refused like an
    // oversized one rather than sending whatever follows it.
    if (txLength > kLowSpeedBufferSize || rxLength > kLowSpeedBufferSize || length < 5 + txLength) {
        reply = ReplyHeader(kOpLsWrite, kInvalidSize);
        return;
    }
    const bool ready = IsLowSpeedType(port.type) && now >= port.validFromMs && port.channel == Channel::Idle;
    // The stock firmware's test also lets a channel in its error state take a
    // new transaction, whatever the port's type; that one then fails again.
    if (!ready && port.channel != Channel::Error) {
        reply = ReplyHeader(kOpLsWrite, kChannelNotReady);
        return;
    }
    StartTransaction(port, telegram + 5, txLength, rxLength, now);
    reply = ReplyHeader(kOpLsWrite, kSuccess);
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

void SimBrick::RunLsRead(PortState& port, uint64_t now, std::vector<uint8_t>& reply)
{
    Advance(port, now);
    const uint8_t status = ChannelStatus(port, now);
    const uint8_t count = BytesReady(port);
    uint8_t data[kLsReadDataBytes] = {};
    if (status == kChannelNotReady || status == kBusError) {
        // Nothing is handed out or used up; the count still shows what
        // waits, and the firmware pads only 16 - count bytes after it.
        reply = ReplyHeader(kOpLsRead, status);
        reply.push_back(count);
        reply.insert(reply.end(), data, data + (kLsReadDataBytes - count));
        return;
    } else {
        for (uint8_t i = 0; i < count; ++i) {
            data[i] = port.ring[port.ringOut];
            port.ringOut = (port.ringOut + 1) % kLowSpeedBufferSize;
        }
        reply = ReplyHeader(kOpLsRead, count > 0 ? kSuccess : status);
    }
    reply.push_back(count);
    reply.insert(reply.end(), data, data + sizeof data);
}

SimPortView SimBrick::Port(unsigned port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PortState& state = ports_[port % 4];
    const uint64_t now = NowMs();
    RunProgram(now);
    Advance(state, now);
    SimChannelState channel = SimChannelState::Idle;
    if (state.channel == Channel::Pending || state.channel == Channel::Done)
        channel = SimChannelState::Pending;
    else if (state.channel == Channel::Error)
        channel = SimChannelState::Error;
    return {state.type, state.mode, IsLowSpeedType(state.type) && now >= state.validFromMs, channel,
            BytesReady(state)};
}

std::vector<std::vector<uint8_t>> SimBrick::Telegrams()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return {telegrams_.begin(), telegrams_.end()};
}

uint32_t SimBrick::CommandCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commandCount_;
}

std::string SimBrick::RunningProgram()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return programRunning_ ? settings_.program : std::string();
}

uint64_t SimBrick::LastTelegramMs()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return lastTelegramMs_;
}

}  // namespace nxtdriver
