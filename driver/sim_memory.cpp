// What the simulated device's program memory amounts to: the firmware
// checksum its firmware reports, and an Intel HEX dump of it for scripts that
// check an upgrade end to end.
#include "driver/sim_device.h"

#include <cstdio>
#include <string>

namespace nxtdriver {

namespace {

// The checksum covers program memory below the area kept for the bootloader.
constexpr uint32_t kChecksummedBytes = 0x3E00;
constexpr uint16_t kChecksumStart = 0x2209;
constexpr uint32_t kDumpRowBytes = 16;

}  // namespace

uint16_t SimFirmwareChecksum(const SimProgramMemory& memory)
{
    // Program words are 14 bits wide; the top two bits read as set, so an
    // erased word is 0xFFFF and counts for nothing.
    uint16_t sum = kChecksumStart;
    for (uint32_t address = 0; address < kChecksummedBytes; address += 2) {
        uint16_t word = static_cast<uint16_t>(((memory[address + 1] | 0xC0) << 8) | memory[address]);
        if (word != 0xFFFF)
            sum = static_cast<uint16_t>(sum + word);
    }
    return sum;
}

bool WriteSimMemoryHex(const SimProgramMemory& memory, const char* path)
{
    // Written beside the target and renamed over it, so a reader never sees
    // half a dump.
    std::string partial = std::string(path) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr)
        return false;

    bool ok = true;
    for (uint32_t row = 0; row < kSimProgramMemorySize && ok; row += kDumpRowBytes) {
        bool erased = true;
        for (uint32_t i = 0; i < kDumpRowBytes; ++i)
            erased = erased && memory[row + i] == 0xFF;
        if (erased)
            continue;

        uint8_t sum = static_cast<uint8_t>(kDumpRowBytes + (row >> 8) + (row & 0xFF));
        ok = std::fprintf(file, ":%02X%04X00", unsigned(kDumpRowBytes), unsigned(row)) > 0;
        for (uint32_t i = 0; i < kDumpRowBytes && ok; ++i) {
            sum = static_cast<uint8_t>(sum + memory[row + i]);
            ok = std::fprintf(file, "%02X", unsigned(memory[row + i])) > 0;
        }
        ok = ok && std::fprintf(file, "%02X\n", unsigned(uint8_t(0x100 - sum))) > 0;
    }
    ok = ok && std::fputs(":00000001FF\n", file) >= 0;
    ok = (std::fclose(file) == 0) && ok;

    if (ok && std::rename(partial.c_str(), path) == 0)
        return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace nxtdriver
