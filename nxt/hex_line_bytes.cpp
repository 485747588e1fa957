// Splitting a hex line into the bytes sent one per bus write.
#include "nxt/hex_line_bytes.h"

#include <cstdio>
#include <cstring>

std::vector<uint8_t> HexLineBytes(const char* line)
{
    const size_t length = std::strlen(line);
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(line[0]));

    unsigned value = 0;
    for (size_t i = 1; i < length; i += 2) {
        // line[i + 1] is at most the terminating zero, so the pair is always
        // inside the string.
        const char pair[3] = {line[i], line[i + 1], '\0'};
        unsigned parsed = 0;
        if (std::sscanf(pair, "%x", &parsed) == 1)
            value = parsed;
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return bytes;
}
