// The exchanges with the device on sensor port 1: three with its bootloader
// at g_bootloaderAddress, one with its running firmware.
#pragma once

#include <cstdint>

int8_t QueryDeviceId();
int8_t ReadBootloaderReply();
// Sends one hex line (":" then hexadecimal digit pairs, NUL-terminated) one
// byte per bus write, then reads the bootloader's reply.
int8_t SendHexLine(const char* line);
// 0: checksum read; -1: the device gave no data; -2: the type has no checksum
// register. The checksum is written only on 0.
int ReadDeviceChecksum(int deviceTypeIndex, uint16_t& checksum);
