// The bytes one Intel HEX text line becomes on the bootloader's bus.
#pragma once

#include <cstdint>
#include <vector>

// The line's first character as its own code (a colon is 0x3A), then one byte
// for each pair of characters after it, (line[1], line[2]), (line[3],
// line[4]) and so on. A line of odd length after the colon ends in a pair of
// one digit and the terminating zero, and that digit alone is read.
//
// Each pair is read as sscanf's "%x" reads it (leading blanks, a sign or a
// "0x" prefix included), and its low 8 bits are sent. A pair that does not
// read as hexadecimal repeats the byte of the pair before it; the first pair
// of a line has no byte before it and sends 0x00.
//
// An empty line still sends its first character, the terminating zero.
std::vector<uint8_t> HexLineBytes(const char* line);
