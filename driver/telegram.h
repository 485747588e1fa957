// The telegram codec shared by every backend: builds the telegrams the
// upgrader sends and checks and unpacks the replies the brick sends back.
// Byte layouts are the brick's own (see NXT-NOTES.txt); all multi-byte fields
// are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nxtdriver {

// The brick's USB buffers hold 64 bytes; nothing longer goes either way.
constexpr size_t kMaxTelegram = 64;

// Telegram type bytes. Bit 7 set means "no reply".
constexpr uint8_t kDirectReplyWanted = 0x00;
constexpr uint8_t kSystemReplyWanted = 0x01;
constexpr uint8_t kReplyTelegram = 0x02;
constexpr uint8_t kDirectNoReply = 0x80;
constexpr uint8_t kSystemNoReply = 0x81;

// The opcodes of every command the upgrader sends: the one list the link,
// the driver and the simulated brick go by.
constexpr uint8_t kOpStopProgram = 0x01;
constexpr uint8_t kOpGetCurrentProgramName = 0x11;
constexpr uint8_t kOpSetInputMode = 0x05;
constexpr uint8_t kOpGetBatteryLevel = 0x0B;
constexpr uint8_t kOpKeepAlive = 0x0D;
constexpr uint8_t kOpLsGetStatus = 0x0E;
constexpr uint8_t kOpLsWrite = 0x0F;
constexpr uint8_t kOpLsRead = 0x10;
constexpr uint8_t kOpGetFirmwareVersion = 0x88;
constexpr uint8_t kOpGetDeviceInfo = 0x9B;

// Input ports count from 0: sensor port 1, where the upgrader's devices sit,
// is port 0.
constexpr uint8_t kSensorPort1 = 0x00;
// SETINPUTMODE's sensor types for a low-speed (I2C) port, without and with
// the battery voltage on pin 1, and its raw sensor mode.
constexpr uint8_t kSensorTypeLowSpeed = 0x0A;
constexpr uint8_t kSensorTypeLowSpeed9V = 0x0B;
constexpr uint8_t kSensorModeRaw = 0x00;

// Status bytes of the brick's replies, the NXT firmware's own codes. The
// low-speed channel's state comes back as one of the first four.
constexpr uint8_t kReplyStatusSuccess = 0x00;         // taken; a channel idle, its last transaction done
constexpr uint8_t kReplyStatusPending = 0x20;         // a low-speed transaction under way
constexpr uint8_t kReplyStatusBusError = 0xDD;        // the last low-speed transaction failed on the bus
constexpr uint8_t kReplyStatusNotReady = 0xE0;        // the port not low-speed, invalid after SETINPUTMODE, or busy
constexpr uint8_t kReplyStatusInvalidSize = 0xED;     // more than 16 bytes to write or read
constexpr uint8_t kReplyStatusIllegalValue = 0xC0;    // a port number the brick refuses
constexpr uint8_t kReplyStatusUnknownCommand = 0xBE;  // an opcode the brick does not know
constexpr uint8_t kReplyStatusNoActiveProgram = 0xEC; // the program commands with no program running

// Reply lengths, counting the leading 0x02.
constexpr size_t kFirmwareVersionReplyLength = 7;
constexpr size_t kDeviceInfoReplyLength = 33;
// type, opcode, status: the shortest reply, and the whole of an error reply
// for a bad port or an unknown opcode.
constexpr size_t kErrorReplyLength = 3;

// Builds a direct-command telegram from `command` (opcode first) into
// `telegram`. Returns its length, or kStatusBadArgument when the command is
// empty or the telegram would be longer than 64 bytes or than `capacity`.
[[nodiscard]] int BuildDirectTelegram(bool replyWanted, const uint8_t* command, size_t commandLength,
                        uint8_t* telegram, size_t capacity);

// Builds the two-byte system telegram `01 opcode` (reply wanted).
[[nodiscard]] int BuildSystemTelegram(uint8_t opcode, uint8_t* telegram, size_t capacity);

// The full reply length of a direct command with a good status, counting the
// leading 0x02; 0 for opcodes whose layout the driver does not know.
size_t DirectReplyLength(uint8_t opcode);

// True when `reply` is a reply telegram that echoes `opcode`. Anything else
// is a reply to some earlier command (or not a reply at all).
[[nodiscard]] bool ReplyAnswers(const uint8_t* reply, size_t length, uint8_t opcode);

// Checks the length of a reply that answers its command: 0 when it is long
// enough for `fullLength`, or when it is a three-byte error reply (the brick
// sends only type, opcode and status for a bad port or an unknown opcode);
// otherwise kStatusShortReply.
[[nodiscard]] int CheckReplyLength(const uint8_t* reply, size_t length, size_t fullLength);

// Copies a checked direct-command reply, without its leading 0x02, into the
// caller's buffer: only the bytes the reply covers and at most `capacity`.
// Returns the number of bytes written.
uint32_t CopyDirectReply(const uint8_t* reply, size_t length, uint8_t* destination,
                         uint32_t capacity);

struct FirmwareVersion {
    uint8_t protocolMajor;
    uint8_t protocolMinor;
    uint8_t firmwareMajor;
    uint8_t firmwareMinor;
};

struct DeviceInfo {
    char name[16];               // NUL-terminated, 15 characters at most
    uint8_t bluetoothAddress[7]; // six address bytes in display order, then the unused byte
    uint8_t signalStrength[4];
    uint32_t availableFlash;
};

// Unpack a reply to GET FIRMWARE VERSION or GET DEVICE INFO. Return 0, or
// kStatusBadReply / kStatusShortReply / kStatusCommandFailed; `out` is
// written only on 0.
[[nodiscard]] int ParseFirmwareVersionReply(const uint8_t* reply, size_t length, FirmwareVersion& out);
[[nodiscard]] int ParseDeviceInfoReply(const uint8_t* reply, size_t length, DeviceInfo& out);

}  // namespace nxtdriver
