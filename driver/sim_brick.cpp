// The simulated brick on USB: its life on the bus (appearing, sleeping,
// re-plugged, switched on again), telegrams in and replies out, and what
// tests inspect. The direct commands, the program on the brick and the
// low-speed channels are in sim_brick_commands.cpp, sim_brick_program.cpp
// and sim_brick_channel.cpp.
#include "driver/sim_brick.h"

#include "driver/clock.h"
#include "driver/sim_brick_firmware.h"
#include "driver/status_codes.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

namespace {

// Replies the host never collected stay queued; beyond this many the oldest
// are lost, as a real endpoint cannot hold more either.
constexpr size_t kMaxQueuedReplies = 4;

// A reply the host does not collect holds the brick's main loop this long
// (its USB write waits for the host), so the next telegram waits too.
constexpr uint64_t kUnreadReplyHoldMs = 500;

}  // namespace

SimBrick::SimBrick(const SimBrickSettings& settings) : settings_(settings)
{
    // The sleep timer starts when the brick is switched on.
    lastKeepAliveMs_ = std::max<uint64_t>(NowMs(), settings_.appearsAtMs);
    // Left over from a host program that never read its reply.
    PortState& port1 = ports_[kSensorPort1];
    for (size_t i = 0; i < settings_.receiveRing.size() && i + 1 < kLowSpeedBufferSize; ++i) {
        port1.ring[port1.ringIn] = settings_.receiveRing[i];
        port1.ringIn = (port1.ringIn + 1) % kLowSpeedBufferSize;
    }
    programRunning_ = !settings_.program.empty();
    if (programRunning_ && settings_.programUsesPort1) {
        // The program set its sensor's type when it started, long ago.
        port1.type = kSensorTypeLowSpeed9V;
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
