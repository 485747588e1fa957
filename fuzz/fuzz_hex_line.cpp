// Any text of up to 100 characters as a hex line: the bytes it becomes on
// the bus. One byte for the first character and one for each pair after it;
// a pair of two hexadecimal digits, or a last lone digit, is sent as its
// value.
#include "nxt/hex_line_bytes.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kMaxLineChars = 100;

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text in a heap block of exactly its size and terminator, so ASan
    // sees any read past the terminating zero. It ends at its first zero.
    const size_t copied = std::min(size, kMaxLineChars);
    const std::unique_ptr<char[]> line(new char[copied + 1]);
    std::memcpy(line.get(), data, copied);
    line[copied] = '\0';
    const size_t length = std::strlen(line.get());

    const std::vector<uint8_t> bytes = HexLineBytes(line.get());

    const size_t pairs = length > 1 ? (length - 2) / 2 + 1 : 0;
    Require(bytes.size() == 1 + pairs, "a line becomes its first character and one byte a pair");
    Require(bytes[0] == static_cast<uint8_t>(line[0]), "the first character goes out as its own code");
    for (size_t p = 0; p < pairs; ++p) {
        const int high = DigitValue(line[1 + 2 * p]);
        const char second = line[2 + 2 * p];
        const int low = second == '\0' ? 0 : DigitValue(second);
        if (high < 0 || low < 0)
            continue;  // not plain hexadecimal: read as "%x" reads it
        const int value = second == '\0' ? high : high * 16 + low;
        Require(bytes[1 + p] == value, "a pair of hexadecimal digits is sent as its value");
    }
    return 0;
}
