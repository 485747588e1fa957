// The program on the simulated brick: what it does on port 1 while it runs,
// and the commands that ask for it and stop it.
#include "driver/sim_brick.h"

#include "driver/sim_brick_firmware.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

namespace {

// What the program on the brick does on port 1 at each poll: a one-byte read
// of register 0x42 of the sensor at address 0x02.
constexpr uint8_t kProgramQuery[] = {0x02, 0x42};
constexpr size_t kProgramQueryReadLength = 1;
// A file name of 15.3 characters and its NUL, as GETCURRENTPROGRAMNAME
// answers it.
constexpr size_t kProgramNameBytes = 20;

}  // namespace

void SimBrick::RunStopProgram(uint64_t now, std::vector<uint8_t>& reply)
{
    if (!programRunning_) {
        reply = ReplyHeader(kOpStopProgram, kReplyStatusNoActiveProgram);
        return;
    }
    // What the program started on port 1 is over with it.
    RunProgram(now);
    programRunning_ = false;
    ResetPorts();
    reply = ReplyHeader(kOpStopProgram, kReplyStatusSuccess);
}

void SimBrick::RunGetCurrentProgramName(std::vector<uint8_t>& reply)
{
    // The reply has its full length either way; without a program the name
    // is all zeros.
    reply = ReplyHeader(kOpGetCurrentProgramName, programRunning_ ? kReplyStatusSuccess : kReplyStatusNoActiveProgram);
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
    PortState& port = ports_[kSensorPort1];
    while (programNextPollMs_ <= now) {
        const uint64_t at = programNextPollMs_;
        programNextPollMs_ += kSimProgramPollMs;
        Advance(port, at);
        const uint8_t status = ChannelStatus(port, at);
        if (status == kReplyStatusNotReady)
            continue;
        // It reads what waits in the ring first, whoever asked for it.
        if ((status == kReplyStatusSuccess || status == kReplyStatusPending) && BytesReady(port) > 0)
            port.ringOut = port.ringIn;
        // Then its next poll, when the channel takes one; if ours is still
        // running it tries again next time.
        if (port.channel == Channel::Idle || port.channel == Channel::Error)
            StartTransaction(port, kProgramQuery, sizeof kProgramQuery, kProgramQueryReadLength, at);
    }
}

}  // namespace nxtdriver
