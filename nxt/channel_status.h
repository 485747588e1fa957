// The status bytes of port 1's low-speed channel, as LSGETSTATUS, LSWRITE
// and LSREAD give them (the codes are the NXT firmware's; see
// driver/NXT-NOTES.txt), and their plain words for reports a user reads and
// sends back.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t kChannelIdle = 0x00;      // no transaction running; a command taken
constexpr uint8_t kChannelPending = 0x20;   // a transaction under way, its last step included
constexpr uint8_t kChannelBusError = 0xDD;  // the last transaction failed on the bus
constexpr uint8_t kChannelNotReady = 0xE0;  // wrong type, invalid after SETINPUTMODE, or busy

// The byte and what it means, e.g. "0xE0: the port was not ready".
std::string ChannelStatusLine(uint8_t status);
