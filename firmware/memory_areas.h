// The device's memory as the firmware file addresses it (byte addresses of
// the PIC16 parts these boards carry): program memory with the bootloader's
// region at its top, and what lies above it. The bootloader writes program
// memory only, and keeps its own region for itself.
#pragma once

#include <cstdint>

// The bootloader lives from here to the end of program memory: the part the
// device checksum leaves out.
constexpr int32_t kBootloaderRegionStart = 0x3E00;
// The first address past program memory.
constexpr int32_t kProgramMemoryEnd = 0x4000;
// The configuration word, which the bootloader cannot write; files carry it
// as a record of its own.
constexpr int32_t kConfigurationWordAddress = 0x400E;

// What lies at an address at or above kProgramMemoryEnd.
enum class HighArea { IdLocations, ConfigurationWord, SecondConfigurationWord, EepromData, Other };
constexpr int kHighAreaKinds = 5;

inline HighArea HighAreaOf(int32_t address)
{
    if (address < 0x4008)
        return HighArea::IdLocations;
    if (address >= kConfigurationWordAddress && address < kConfigurationWordAddress + 2)
        return HighArea::ConfigurationWord;
    if (address >= 0x4010 && address < 0x4012)
        return HighArea::SecondConfigurationWord;
    if (address >= 0x4200 && address < 0x4400)
        return HighArea::EepromData;
    return HighArea::Other;
}
