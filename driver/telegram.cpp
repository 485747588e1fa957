// The telegram codec: building telegrams and checking and unpacking replies.
#include "driver/telegram.h"

#include "driver/status_codes.h"

#include <algorithm>
#include <cstring>

namespace nxtdriver {

int BuildDirectTelegram(bool replyWanted, const uint8_t* command, size_t commandLength,
                        uint8_t* telegram, size_t capacity)
{
    // The type byte goes in front of the command, so the longest command that fits a 64-byte
    // telegram is 63 bytes.
    const size_t length = commandLength + 1;
    if (command == nullptr || commandLength == 0 || length > kMaxTelegram || length > capacity)
        return kStatusBadArgument;
    telegram[0] = replyWanted ? kDirectReplyWanted : kDirectNoReply;
    std::memcpy(telegram + 1, command, commandLength);
    return static_cast<int>(length);
}

int BuildSystemTelegram(uint8_t opcode, uint8_t* telegram, size_t capacity)
{
    if (capacity < 2)
        return kStatusBadArgument;
    telegram[0] = kSystemReplyWanted;
    telegram[1] = opcode;
    return 2;
}

size_t DirectReplyLength(uint8_t opcode)
{
    switch (opcode) {
    case kOpSetInputMode: return 3;
    case kOpGetBatteryLevel: return 5;
    case kOpKeepAlive: return 7;
    case kOpLsGetStatus: return 4;
    case kOpLsWrite: return 3;
    case kOpLsRead: return 20;
    }
    // With 0 as the full length, CheckReplyLength accepts any reply of at least three bytes.
    return 0;
}

bool ReplyAnswers(const uint8_t* reply, size_t length, uint8_t opcode)
{
    // The length test comes first so that a reply of 0 or 1 bytes is not read past its end.
    return length >= 2 && reply[0] == kReplyTelegram && reply[1] == opcode;
}

int CheckReplyLength(const uint8_t* reply, size_t length, size_t fullLength)
{
    if (length < kErrorReplyLength)
        return kStatusShortReply;
    if (length >= fullLength)
        return kStatusSuccess;
    // For a full length of 20, three bytes with a nonzero status pass, so the caller gets to see
    // the brick's error. Three bytes with status 0, or 4 to 19 bytes with any status, are short.
    if (length == kErrorReplyLength && reply[2] != 0)
        return kStatusSuccess;
    return kStatusShortReply;
}

uint32_t CopyDirectReply(const uint8_t* reply, size_t length, uint8_t* destination,
                         uint32_t capacity)
{
    if (destination == nullptr || length < 2)
        return 0;
    // The opcode stays as the first byte copied: a 5-byte battery reply yields 4 bytes, or just
    // opcode and status when capacity is 2.
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(length - 1, capacity));
    std::memcpy(destination, reply + 1, count);
    return count;
}

namespace {

// The checks both system replies share: the echo, the layout's length, and
// a good status.
int CheckSystemReply(const uint8_t* reply, size_t length, uint8_t opcode, size_t fullLength)
{
    if (!ReplyAnswers(reply, length, opcode))
        return kStatusBadReply;
    // Status is tested before the full length because an error reply may end after three bytes and
    // would otherwise be reported as short.
    if (length >= kErrorReplyLength && reply[2] != 0)
        return kStatusCommandFailed;
    if (length < fullLength)
        return kStatusShortReply;
    return kStatusSuccess;
}

}  // namespace

int ParseFirmwareVersionReply(const uint8_t* reply, size_t length, FirmwareVersion& out)
{
    const int check = CheckSystemReply(reply, length, kOpGetFirmwareVersion, kFirmwareVersionReplyLength);
    if (check != kStatusSuccess)
        return check;
    // The brick sends each version minor byte first.
    out.protocolMinor = reply[3];
    out.protocolMajor = reply[4];
    // Firmware 1.28 arrives here as 28, then 1.
    out.firmwareMinor = reply[5];
    out.firmwareMajor = reply[6];
    return kStatusSuccess;
}

int ParseDeviceInfoReply(const uint8_t* reply, size_t length, DeviceInfo& out)
{
    const int check = CheckSystemReply(reply, length, kOpGetDeviceInfo, kDeviceInfoReplyLength);
    if (check != kStatusSuccess)
        return check;
    // A name of 15 characters fills its field with no NUL after it.
    std::memset(out.name, 0, sizeof out.name);
    // At most 15 characters are copied, so the last byte of the field keeps its zero from the
    // memset and ends the string.
    for (size_t i = 0; i < 15 && reply[3 + i] != 0; ++i)
        out.name[i] = static_cast<char>(reply[3 + i]);
    // The 33 bytes checked above divide into a 3-byte header, the name at 3 to 17, the address at
    // 18 to 24, the signal strength at 25 to 28 and the flash size at 29 to 32.
    std::memcpy(out.bluetoothAddress, reply + 18, sizeof out.bluetoothAddress);
    std::memcpy(out.signalStrength, reply + 25, sizeof out.signalStrength);
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. Bytes 00 01 00 00 give 256.
    out.availableFlash = static_cast<uint32_t>(reply[29]) | static_cast<uint32_t>(reply[30]) << 8 |
                         static_cast<uint32_t>(reply[31]) << 16 | static_cast<uint32_t>(reply[32]) << 24;
    return kStatusSuccess;
}

}  // namespace nxtdriver
