// The exchanges with the device on sensor port 1: the bootloader's
// identification query, its one-byte reply, a hex line sent one byte per bus
// write, and the running firmware's checksum read.
#include "nxt/bootloader_exchanges.h"

#include "app/state.h"
#include "driver/clock.h"
#include "nxt/direct_commands.h"
#include "nxt/hex_line_bytes.h"
#include "nxt/i2c_transactions.h"

namespace {

constexpr uint8_t kIdentifyCommand = 0x3F;  // "?"

// The running firmware takes commands in register 0x41; "?" there makes it
// compute its checksum.
constexpr uint8_t kCommandRegister = 0x41;
constexpr uint8_t kChecksumCommand = 0x3F;

// Time for the port to settle in low-speed mode, and for the device to work
// out its checksum.
constexpr unsigned kLowSpeedSettleMs = 100;
constexpr unsigned kChecksumWorkMs = 300;

uint8_t BootloaderAddress()
{
    return static_cast<uint8_t>(g_bootloaderAddress & 0xFF);
}

}  // namespace

int8_t QueryDeviceId()
{
    return I2CQueryByte(BootloaderAddress(), kIdentifyCommand);
}

int8_t ReadBootloaderReply(LinkPace pace)
{
    return I2CQueryByte(BootloaderAddress(), kNoRegister, pace);
}

int8_t SendHexLine(const char* line, LinkPace pace, bool* byteRefused, bool* allConfirmed, bool* byteBusError)
{
    ByteWrite write = ByteWrite::Confirmed;
    bool refused = false;
    bool busError = false;
    for (uint8_t byte : HexLineBytes(line)) {
        bool metBusError = false;
        write = I2CWriteByte(g_nxtConnection, BootloaderAddress(), byte, pace, &metBusError);
        // A byte that went out only when sent again is a sign that the
        // device (or the brick) does not keep up: the rest of the line and
        // its reply read go at the standard pace, which gives a slow device
        // the time it needs for its bytes and its reply. A byte that ended
        // in the bus error at the standard pace widens it: the device needs
        // longer still.
        if (metBusError && pace == LinkPace::Standard) {
            busError = true;
            pace = LinkPace::Wide;
        }
        if (write == ByteWrite::ConfirmedAfterRefusal || write == ByteWrite::ConfirmedAfterBusError) {
            refused = true;
            if (pace == LinkPace::Fast)
                pace = LinkPace::Standard;
        }
        // The rest of the line is no use once a byte is missing.
        if (!WentOut(write))
            break;
    }
    if (byteRefused)
        *byteRefused = refused;
    if (allConfirmed)
        *allConfirmed = WentOut(write);
    if (byteBusError)
        *byteBusError = busError;
    if (write == ByteWrite::NoReply)
        return kNoReply;
    // The reply read ends the line's exchange either way: the bootloader
    // starts the next line afresh at its colon. After a byte that did not
    // go out, a bootloader that answers at all gets the line again; one that
    // is silent stays silent.
    const int8_t reply = ReadBootloaderReply(pace);
    if (write != ByteWrite::NotDelivered || reply == kNoReply)
        return reply;
    return kBootloaderResend;
}

int ReadDeviceChecksum(int deviceTypeIndex, uint16_t& checksum)
{
    const DeviceType& type = g_deviceTypes[deviceTypeIndex];
    if (type.checksumRegister == 0)
        return -2;

    SetPort1LowSpeed(g_nxtConnection);
    SleepMs(kLowSpeedSettleMs);
    // Bytes left in the ring would come out before the checksum.
    DiscardPort1Ring(g_nxtConnection);
    // Confirmed as a byte of a line is: a command the brick refused (the
    // port not ready yet) was never on the bus, and the register would then
    // hold whatever it held before, not this firmware's checksum. One sent
    // again after a refusal or a bus error is on the bus all the same.
    const uint8_t command[] = {type.i2cAddress, kCommandRegister, kChecksumCommand};
    const ByteWrite sent = I2CWrite(g_nxtConnection, command, sizeof command);
    if (!WentOut(sent))
        return -1;
    SleepMs(kChecksumWorkMs);

    uint8_t data[2];
    if (I2CReadRegister(g_nxtConnection, type.i2cAddress, type.checksumRegister, 2, data) == -1)
        return -1;
    checksum = static_cast<uint16_t>(data[0] + 256 * data[1]);
    return 0;
}

double TypicalChecksumReadMs(double roundTripMs)
{
    // The port's mode and the ring found empty, one telegram each, and the
    // checksum command written as a byte is, around the two pauses.
    return kLowSpeedSettleMs + 2 * roundTripMs + TypicalByteWriteMs(roundTripMs) + kChecksumWorkMs +
           TypicalRegisterReadMs(roundTripMs);
}
