// The boot area a device type gives the preparation, and the sizes the
// preparation works in, for the files that make up the image.
#pragma once

#include <cstdint>

constexpr int kStartByteCount = 8;      // bytes at address 0 that jump into the bootloader
constexpr int kBootRowBytes = 16;       // bytes in one row of the boot area
constexpr int kUnsuppliedByte = 0xFF;   // erased flash: any byte the file does not give
constexpr int32_t kLastAddress = 0xFFFF;          // the boot area must end within the four-digit addresses

struct BootArea {
    int32_t start;    // address of the first row
    int lines;        // rows of 16 bytes; 0 when the device type has none
    int32_t end;      // the first address past the boot area

    bool Contains(int32_t address) const { return lines > 0 && address >= start && address < end; }
};
