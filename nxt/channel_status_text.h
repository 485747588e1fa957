// The status bytes of port 1's low-speed channel in plain words, for
// reports a user reads and sends back.
#pragma once

#include <cstdint>
#include <string>

// The byte and what it means, e.g. "0xE0: the port was not ready".
std::string ChannelStatusLine(uint8_t status);
