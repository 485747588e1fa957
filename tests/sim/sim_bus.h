// Helpers that drive a SimDevice with the exact transactions the upgrader
// puts on the bus, at a time the test chooses.
#pragma once

#include "driver/sim_device.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace simtest {

constexpr uint8_t kBoot = 0xFC;  // bootloader address of the default settings
constexpr uint8_t kFirm = 0x02;  // firmware address of the default settings
constexpr int kNoAck = -1;

// The "?" query: tx {addr, 0x3F}, one byte read. kNoAck when nobody answered.
inline int IdQuery(nxtdriver::SimDevice& device, uint64_t now, uint8_t address = kBoot)
{
    uint8_t tx[] = {address, 0x3F};
    uint8_t rx = 0;
    return device.Transaction(now, tx, 2, &rx, 1).acknowledged ? rx : kNoAck;
}

// The reply read: tx {addr}, one byte read.
inline int ReplyRead(nxtdriver::SimDevice& device, uint64_t now, uint8_t address = kBoot)
{
    uint8_t tx[] = {address};
    uint8_t rx = 0;
    return device.Transaction(now, tx, 1, &rx, 1).acknowledged ? rx : kNoAck;
}

// One byte of a hex line: tx {addr, byte}, nothing read.
inline bool WriteByte(nxtdriver::SimDevice& device, uint64_t now, uint8_t byte,
                      uint8_t address = kBoot)
{
    uint8_t tx[] = {address, byte};
    return device.Transaction(now, tx, 2, nullptr, 0).acknowledged;
}

// Sends raw line bytes one write each, then reads the reply.
inline int SendBytes(nxtdriver::SimDevice& device, uint64_t now, const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes)
        WriteByte(device, now, byte);
    return ReplyRead(device, now);
}

// A hex text line sent as the upgrader sends it: the colon as its code, then
// each pair of digits as one byte; then the reply read.
inline int SendLine(nxtdriver::SimDevice& device, uint64_t now, const std::string& line)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(line[0])};
    for (size_t i = 1; i + 1 < line.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    return SendBytes(device, now, bytes);
}

// An Intel HEX line with its checksum.
inline std::string HexLine(uint16_t address, uint8_t type, const std::vector<uint8_t>& data)
{
    char buffer[8];
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    std::string line = ":";
    for (uint8_t byte : bytes) {
        sum = static_cast<uint8_t>(sum + byte);
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        line += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%02X", unsigned(uint8_t(0x100 - sum)));
    return line + buffer;
}

// The firmware's checksum: command, then a two-byte read of the register.
// kNoAck when the read was not acknowledged.
inline int ReadChecksum(nxtdriver::SimDevice& device, uint64_t now, uint8_t reg = 0x42,
                        uint8_t address = kFirm)
{
    uint8_t command[] = {address, 0x41, 0x3F};
    device.Transaction(now, command, 3, nullptr, 0);
    uint8_t tx[] = {address, reg};
    uint8_t rx[2] = {0, 0};
    if (!device.Transaction(now, tx, 2, rx, 2).acknowledged)
        return kNoAck;
    return rx[0] | (rx[1] << 8);
}

}  // namespace simtest
