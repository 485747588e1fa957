// What the simulated brick's files share of the brick's firmware: the status
// bytes its replies carry, the low-speed sensor types, the size of a port's
// buffers, and the head every reply starts with.
#pragma once

#include "driver/telegram.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nxtdriver {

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

inline bool IsLowSpeedType(uint8_t type)
{
    return type == kTypeLowSpeed || type == kTypeLowSpeed9V;
}

inline std::vector<uint8_t> ReplyHeader(uint8_t opcode, uint8_t status)
{
    return {kReplyTelegram, opcode, status};
}

}  // namespace nxtdriver
