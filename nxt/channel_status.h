// The status bytes of port 1's low-speed channel, as LSGETSTATUS, LSWRITE
// and LSREAD give them (the codes are the NXT firmware's, kept in
// driver/telegram.h; see driver/NXT-NOTES.txt), and their plain words for
// reports a user reads and sends back.
#pragma once

#include "driver/telegram.h"

#include <cstdint>
#include <string>

// No transaction running; a command taken.
constexpr uint8_t kChannelIdle = nxtdriver::kReplyStatusSuccess;
// A transaction under way, its last step included.
constexpr uint8_t kChannelPending = nxtdriver::kReplyStatusPending;
// The last transaction failed on the bus.
constexpr uint8_t kChannelBusError = nxtdriver::kReplyStatusBusError;
// Wrong type, invalid after SETINPUTMODE, or busy.
constexpr uint8_t kChannelNotReady = nxtdriver::kReplyStatusNotReady;

// The byte and what it means, e.g. "0xE0: the port was not ready".
std::string ChannelStatusLine(uint8_t status);
