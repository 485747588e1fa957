// The exchanges with the device on sensor port 1: three with its bootloader
// at g_bootloaderAddress, one with its running firmware.
#pragma once

#include "nxt/i2c_transactions.h"
#include "nxt/link_pace.h"

#include <cstdint>

// Replies of the bootloader's one-byte status read; kNoReply
// (nxt/i2c_transactions.h) when nothing answered.
constexpr int8_t kBootloaderReady = 0x11;
constexpr int8_t kBootloaderBusy = 0x13;
constexpr int8_t kBootloaderResend = 0x14;

[[nodiscard]] int8_t QueryDeviceId();
int8_t ReadBootloaderReply(LinkPace pace = LinkPace::Standard);
// Sends one hex line (":" then hexadecimal digit pairs, NUL-terminated) one
// byte per bus write, then reads the bootloader's reply, both at `pace`. A
// line that did not go out whole (a byte the brick could not deliver) is
// answered kBootloaderResend on the bootloader's behalf when the reply read
// that ends the line's exchange gets any answer, and kNoReply when it gets
// none or the brick stopped answering. `byteRefused`, when given, tells
// whether a byte of the line went out only at a later send (the brick
// refused the first, or it ended in the bus error): the rest of the line
// then goes at the standard pace. `allConfirmed`, when given, tells whether
// every byte of the line was confirmed on the bus. `byteBusError`, when
// given, tells whether a send of a byte at the standard pace ended in the
// bus error: the rest of the line then goes at the wide pace.
[[nodiscard]]
int8_t SendHexLine(const char* line, LinkPace pace = LinkPace::Standard, bool* byteRefused = nullptr,
                   bool* allConfirmed = nullptr, bool* byteBusError = nullptr);
// 0: checksum read; -1: the device gave no data; -2: the type has no checksum
// register. The checksum is written only on 0.
[[nodiscard]] int ReadDeviceChecksum(int deviceTypeIndex, uint16_t& checksum);

// What ReadDeviceChecksum usually costs on a brick that answers each
// telegram within `roundTripMs` (see TypicalByteWriteMs).
double TypicalChecksumReadMs(double roundTripMs);
