// What the simulated brick's files share of the brick's firmware beyond the
// telegram header's facts (opcodes, status bytes, sensor types): the size of
// a port's buffers, which types are low-speed, and the head every reply
// starts with.
#pragma once

#include "driver/telegram.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nxtdriver {

constexpr size_t kLowSpeedBufferSize = 16;

inline bool IsLowSpeedType(uint8_t type)
{
    return type == kSensorTypeLowSpeed || type == kSensorTypeLowSpeed9V;
}

inline std::vector<uint8_t> ReplyHeader(uint8_t opcode, uint8_t status)
{
    return {kReplyTelegram, opcode, status};
}

}  // namespace nxtdriver
