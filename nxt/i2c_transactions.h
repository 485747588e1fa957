// I2C transactions on sensor port 1, each a fixed sequence of direct
// commands with its own polls and sleeps.
#pragma once

#include "nxt/link_pace.h"

#include <cstdint>

struct NxtConnection;

// 0 when data was read into destination, -1 when none was. A request the
// brick refused is sent again once its channel is free, as a write is.
[[nodiscard]]
int I2CReadRegister(NxtConnection* connection, uint8_t deviceAddress, uint8_t reg, uint8_t count,
                    uint8_t* destination);

// How a byte write went.
enum class ByteWrite {
    Confirmed,              // the brick put it on the bus and its channel went idle
    ConfirmedAfterRefusal,  // the same, once the brick had taken a send it refused at first
    ConfirmedAfterBusError, // the same, sent again after a send that ended in the bus error
    NotDelivered,           // refused while busy at every send, in the bus error at every send, or never finished
    NoReply,                // a direct command of the write got no reply at all
};
// Whether the bytes of a write are on the bus, however many sends it took.
[[nodiscard]] inline bool WentOut(ByteWrite write)
{
    return write != ByteWrite::NotDelivered && write != ByteWrite::NoReply;
}
// Writes `length` bytes (the device's address first, at most 16) in one
// write-only transaction and confirms them: the channel is polled at `pace`
// until the write is over, and a send the brick refused (0xE0) is sent again
// once the channel is free, three sends in all. `metBusError`, when given,
// tells whether any send of it ended in the bus error.
[[nodiscard]]
ByteWrite I2CWrite(NxtConnection* connection, const uint8_t* transmit, uint8_t length,
                   LinkPace pace = LinkPace::Standard, bool* metBusError = nullptr);
// One byte to `deviceAddress`, as I2CWrite.
[[nodiscard]]
ByteWrite I2CWriteByte(NxtConnection* connection, uint8_t deviceAddress, uint8_t value,
                       LinkPace pace = LinkPace::Standard, bool* metBusError = nullptr);

// What I2CQueryByte returns when no byte came: 0xFF, read as signed. A
// device that answers 0xFF reads the same: it is what an idle bus gives.
constexpr int8_t kNoReply = -1;
// The register that is none: the query sends the device's address alone.
constexpr uint8_t kNoRegister = 0xFF;

// On g_nxtConnection. A register of kNoRegister sends the address alone.
// Returns the oldest byte read once the transaction is over, or kNoReply
// when no reply came. The port is polled at `pace` for the reply.
[[nodiscard]] int8_t I2CQueryByte(uint8_t deviceAddress, uint8_t reg, LinkPace pace = LinkPace::Standard);

// Reads and throws away whatever waits in port 1's receive ring (a program
// killed between a query's write and its read leaves its reply there), once
// the port takes commands after being set to low-speed mode.
void DiscardPort1Ring(NxtConnection* connection);

// What the transactions usually cost, for estimates of an upgrade's time, on
// a brick that answers each telegram within `roundTripMs` and whose channel
// takes its usual time (kTypicalWriteChannelMs, kTypicalReadChannelMs): a
// byte write is its LSWRITE and the polls of `pace` until the channel is
// idle, a one-byte query its LSWRITE, the polls until the byte is there and
// the LSREAD, a register read its two waits for an idle port and the LSREAD
// after a pause.
double TypicalByteWriteMs(double roundTripMs, LinkPace pace = LinkPace::Standard);
double TypicalQueryMs(double roundTripMs, LinkPace pace = LinkPace::Standard);
double TypicalRegisterReadMs(double roundTripMs);

// The brick's time for a write of the address and one byte, from taking its
// LSWRITE to an idle channel: two ticks to start, two bytes on the bus at a
// little under 1 ms each, one tick for "done"; and for a one-byte read of
// the address alone, whose address goes out again before the byte.
constexpr double kTypicalWriteChannelMs = 5;
constexpr double kTypicalReadChannelMs = 6;
