// The telegram codec against the brick's byte layouts.
#include "driver/status_codes.h"
#include "driver/telegram.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nxtdriver;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the codec functions on plain byte arrays, with no transport involved. The builders return
// a length or a negative status in the same int, which is why this helper turns a refused build
// into an empty vector that matches no expected telegram. On the reply side, CheckReplyLength
// compares a size with the layout for an opcode, CopyDirectReply returns a byte count, and the
// parsers return a status and fill a struct.
Bytes Direct(bool replyWanted, const Bytes& command)
{
    uint8_t telegram[80];
    const int length = BuildDirectTelegram(replyWanted, command.data(), command.size(), telegram, sizeof telegram);
    if (length < 0)
        return {};
    return Bytes(telegram, telegram + length);
}

}  // namespace

TEST(TelegramEncoding, DirectAndSystemTelegramsCarryTheTypeByteFirst)
{
    EXPECT_EQ(Direct(true, {0x0B}), (Bytes{0x00, 0x0B}));
    EXPECT_EQ(Direct(false, {0x05, 0x00, 0x0B, 0x00}), (Bytes{0x80, 0x05, 0x00, 0x0B, 0x00}));
    EXPECT_EQ(Direct(true, {0x0F, 0x00, 0x02, 0x01, 0xFC, 0x3F}), (Bytes{0x00, 0x0F, 0x00, 0x02, 0x01, 0xFC, 0x3F}));

    uint8_t system[2];
    ASSERT_EQ(BuildSystemTelegram(kOpGetFirmwareVersion, system, sizeof system), 2);
    EXPECT_EQ(Bytes(system, system + 2), (Bytes{0x01, 0x88}));
    ASSERT_EQ(BuildSystemTelegram(kOpGetDeviceInfo, system, sizeof system), 2);
    EXPECT_EQ(Bytes(system, system + 2), (Bytes{0x01, 0x9B}));
}

TEST(TelegramEncoding, RefusesEmptyCommandsAndTelegramsOver64Bytes)
{
    // At 80 bytes the buffer has room for the 65-byte telegram, so its refusal comes from the
    // 64-byte limit and not from lack of space.
    uint8_t telegram[80];
    const Bytes longest(63, 0x0F);
    EXPECT_EQ(BuildDirectTelegram(true, longest.data(), longest.size(), telegram, sizeof telegram), 64);
    const Bytes tooLong(64, 0x0F);
    EXPECT_EQ(BuildDirectTelegram(true, tooLong.data(), tooLong.size(), telegram, sizeof telegram),
              kStatusBadArgument);
    // A valid pointer with length 0 and a null pointer with length 3 are refused separately.
    EXPECT_EQ(BuildDirectTelegram(true, longest.data(), 0, telegram, sizeof telegram), kStatusBadArgument);
    EXPECT_EQ(BuildDirectTelegram(true, nullptr, 3, telegram, sizeof telegram), kStatusBadArgument);
}

TEST(TelegramReplies, LengthCheckAcceptsFullLayoutsAndThreeByteErrorReplies)
{
    struct Case {
        const char* what;
        Bytes reply;
        int expected;
    };
    // The count byte says 7, yet the layout is always 20 bytes: 3 of header, the count and 16 of
    // data, with zeros after the seventh.
    Bytes lsRead = {0x02, 0x10, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7};
    lsRead.resize(20, 0);
    // Three bytes are enough when the status is an error such as 0xC0, but a status of 0x00
    // promises the rest of the layout, so the same length is then short.
    const Case cases[] = {
        {"battery 9000 mV", {0x02, 0x0B, 0x00, 0x28, 0x23}, kStatusSuccess},
        {"LSREAD of 20 bytes", lsRead, kStatusSuccess},
        {"LSREAD cut to 19 bytes", Bytes(lsRead.begin(), lsRead.end() - 1), kStatusShortReply},
        {"LSGETSTATUS bad port, 3 bytes", {0x02, 0x0E, 0xC0}, kStatusSuccess},
        {"LSGETSTATUS good status, 3 bytes", {0x02, 0x0E, 0x00}, kStatusShortReply},
        {"unknown opcode", {0x02, 0x2A, 0xBE}, kStatusSuccess},
        {"no status byte", {0x02, 0x0B}, kStatusShortReply},
    };
    // The opcode is taken from reply[1], so each case needs at least two bytes.
    for (const Case& c : cases)
        EXPECT_EQ(CheckReplyLength(c.reply.data(), c.reply.size(), DirectReplyLength(c.reply[1])), c.expected)
            << c.what;
}

TEST(TelegramReplies, DirectReplyIsCopiedWithoutItsTypeByteAndNoFurtherThanItGoes)
{
    const Bytes battery = {0x02, 0x0B, 0x00, 0x28, 0x23};
    uint8_t buffer[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    EXPECT_EQ(CopyDirectReply(battery.data(), battery.size(), buffer, 6), 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{0x0B, 0x00, 0x28, 0x23, 0x01, 0x01, 0x01, 0x01}));
    EXPECT_EQ(buffer[2] | buffer[3] << 8, 9000);

    // The third byte lies beyond the capacity of 2 and shows that the copy stops there.
    uint8_t small[3] = {0x01, 0x01, 0x01};
    EXPECT_EQ(CopyDirectReply(battery.data(), battery.size(), small, 2), 2u);
    EXPECT_EQ(Bytes(small, small + 3), (Bytes{0x0B, 0x00, 0x01}));
}

TEST(TelegramReplies, FirmwareVersionBytesComeMinorFirst)
{
    const Bytes reply = {0x02, 0x88, 0x00, 0x7C, 0x01, 0x1C, 0x01};
    FirmwareVersion version{};
    ASSERT_EQ(ParseFirmwareVersionReply(reply.data(), reply.size(), version), kStatusSuccess);
    EXPECT_EQ(version.protocolMajor, 1);
    EXPECT_EQ(version.protocolMinor, 124);
    EXPECT_EQ(version.firmwareMajor, 1);
    EXPECT_EQ(version.firmwareMinor, 28);

    // The nines stand for the caller's old values, and the same struct goes through all three
    // failures before it is checked.
    FirmwareVersion untouched{9, 9, 9, 9};
    EXPECT_EQ(ParseFirmwareVersionReply(reply.data(), 6, untouched), kStatusShortReply);
    // The length is right and just the opcode differs, so this must be a bad reply, not a short
    // one.
    const Bytes other = {0x02, 0x9B, 0x00, 0x7C, 0x01, 0x1C, 0x01};
    EXPECT_EQ(ParseFirmwareVersionReply(other.data(), other.size(), untouched), kStatusBadReply);
    // A three-byte refusal counts as a failed command here. For direct commands the same form
    // passes the length check and the error byte is left to the caller.
    const Bytes refused = {0x02, 0x88, 0xBD};
    EXPECT_EQ(ParseFirmwareVersionReply(refused.data(), refused.size(), untouched), kStatusCommandFailed);
    EXPECT_EQ(untouched.firmwareMajor, 9);
}

TEST(TelegramReplies, DeviceInfoNameOfFifteenCharactersHasNoNulInTheReply)
{
    Bytes reply = {0x02, 0x9B, 0x00};
    const char* name = "ABCDEFGHIJKLMNO";
    // Copies 15 characters without the terminator, so the name fills its field and EXPECT_STREQ
    // depends on the parsed name being ended separately.
    reply.insert(reply.end(), name, name + 15);
    reply.insert(reply.end(), {0x00, 0x16, 0x53, 0x12, 0x34, 0x56, 0x00});
    reply.insert(reply.end(), {1, 2, 3, 4});
    reply.insert(reply.end(), {0x20, 0x1C, 0x01, 0x00});
    ASSERT_EQ(reply.size(), 33u);

    DeviceInfo info;
    ASSERT_EQ(ParseDeviceInfoReply(reply.data(), reply.size(), info), kStatusSuccess);
    EXPECT_STREQ(info.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Bytes(info.bluetoothAddress, info.bluetoothAddress + 7),
              (Bytes{0x00, 0x16, 0x53, 0x12, 0x34, 0x56, 0x00}));
    EXPECT_EQ(Bytes(info.signalStrength, info.signalStrength + 4), (Bytes{1, 2, 3, 4}));
    // The bytes 20 1C 01 00 are low byte first, which gives 0x00011C20, or 72736.
    EXPECT_EQ(info.availableFlash, 0x00011C20u);

    // A short name stops at its first NUL.
    reply[6] = 0x00;
    ASSERT_EQ(ParseDeviceInfoReply(reply.data(), reply.size(), info), kStatusSuccess);
    EXPECT_STREQ(info.name, "ABC");
    // One byte less than the full 33 is refused.
    EXPECT_EQ(ParseDeviceInfoReply(reply.data(), 32, info), kStatusShortReply);
}
