// The simulated brick's direct and system commands: each telegram taken
// apart and answered as the brick's firmware answers it, the low-speed
// channel commands included.
#include "driver/sim_brick.h"

#include "driver/sim_brick_firmware.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

namespace {

constexpr size_t kLsReadDataBytes = 16;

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

}  // namespace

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
            reply = ReplyHeader(opcode, kReplyStatusSuccess);
            reply.insert(reply.end(), {settings_.protocolMinor, settings_.protocolMajor,
                                       settings_.firmwareMinor, settings_.firmwareMajor});
        } else if (opcode == kOpGetDeviceInfo) {
            reply = ReplyHeader(opcode, kReplyStatusSuccess);
            uint8_t name[15] = {};
            std::memcpy(name, settings_.name.data(), std::min(settings_.name.size(), sizeof name));
            reply.insert(reply.end(), name, name + sizeof name);
            reply.insert(reply.end(), settings_.bluetoothAddress, settings_.bluetoothAddress + 6);
            reply.push_back(0);
            reply.insert(reply.end(), 4, 0);  // no Bluetooth connections
            PutU32(reply, settings_.availableFlash);
        } else {
            reply = ReplyHeader(opcode, kReplyStatusUnknownCommand);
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
            reply = ReplyHeader(opcode, kReplyStatusSuccess);
            PutU16(reply, settings_.batteryMillivolts);
            break;
        case kOpKeepAlive:
            lastKeepAliveMs_ = now;
            reply = ReplyHeader(opcode, kReplyStatusSuccess);
            PutU32(reply, settings_.sleepAfterMinutes * 60000u);
            break;
        case kOpLsGetStatus:
        case kOpLsWrite:
        case kOpLsRead:
            // The port is checked before anything else, and a bad one gets
            // the three-byte reply whatever the command's own layout.
            if (length < 3 || telegram[2] >= 4) {
                reply = ReplyHeader(opcode, kReplyStatusIllegalValue);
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
            reply = ReplyHeader(opcode, kReplyStatusUnknownCommand);
        }
    }
    if (type & 0x80)
        reply.clear();
}

void SimBrick::RunSetInputMode(const uint8_t* telegram, size_t length, uint64_t now, std::vector<uint8_t>& reply)
{
    if (length < 5 || telegram[2] >= 4) {
        reply = ReplyHeader(kOpSetInputMode, kReplyStatusIllegalValue);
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
    reply = ReplyHeader(kOpSetInputMode, kReplyStatusSuccess);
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
        reply = ReplyHeader(kOpLsWrite, kReplyStatusIllegalValue);
        return;
    }
    const size_t txLength = telegram[3];
    const size_t rxLength = telegram[4];
    // A telegram shorter than the bytes it announces is refused like an
    // oversized one rather than sending whatever follows it.
    if (txLength > kLowSpeedBufferSize || rxLength > kLowSpeedBufferSize || length < 5 + txLength) {
        reply = ReplyHeader(kOpLsWrite, kReplyStatusInvalidSize);
        return;
    }
    const bool ready = IsLowSpeedType(port.type) && now >= port.validFromMs && port.channel == Channel::Idle;
    // The stock firmware's test also lets a channel in its error state take a
    // new transaction, whatever the port's type; that one then fails again.
    if (!ready && port.channel != Channel::Error) {
        reply = ReplyHeader(kOpLsWrite, kReplyStatusNotReady);
        return;
    }
    StartTransaction(port, telegram + 5, txLength, rxLength, now);
    reply = ReplyHeader(kOpLsWrite, kReplyStatusSuccess);
}

void SimBrick::RunLsRead(PortState& port, uint64_t now, std::vector<uint8_t>& reply)
{
    Advance(port, now);
    const uint8_t status = ChannelStatus(port, now);
    const uint8_t count = BytesReady(port);
    uint8_t data[kLsReadDataBytes] = {};
    if (status == kReplyStatusNotReady || status == kReplyStatusBusError) {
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
        reply = ReplyHeader(kOpLsRead, count > 0 ? kReplyStatusSuccess : status);
    }
    reply.push_back(count);
    reply.insert(reply.end(), data, data + sizeof data);
}

}  // namespace nxtdriver
