// The three I2C transactions on sensor port 1. Their polls and sleeps are
// fixed; why they are what they are is in I2C-NOTES.txt.
#include "nxt/i2c_transactions.h"

#include "app/state.h"
#include "driver/clock.h"
#include "nxt/direct_commands.h"

#include <cstring>

namespace {

constexpr uint8_t kPort = 0x00;

// LSREAD's reply without its type byte: opcode, status, bytes read, data.
constexpr uint32_t kBytesReadByte = 2;
constexpr uint32_t kFirstDataByte = 3;

// A port that never goes idle, or a status query that keeps failing (which
// reads as one byte ready), would otherwise hold a register read for ever:
// 100 polls of 30 ms is about 3 s, far longer than any real transaction.
constexpr int kIdlePollLimit = 100;
constexpr unsigned kIdlePollSleepMs = 30;

constexpr int kWritePollLimit = 4;
constexpr unsigned kWritePollSleepMs = 10;

constexpr int kQueryPollLimit = 21;
constexpr unsigned kQueryPollSleepMs = 5;

// Polls until the port reports no bytes ready; false when it never did.
bool WaitForIdlePort(NxtConnection* connection)
{
    for (int poll = 0; poll < kIdlePollLimit; ++poll) {
        const uint8_t ready = LSGetStatus(connection, kPort);
        SleepMs(kIdlePollSleepMs);
        if (ready == 0)
            return true;
    }
    return false;
}

}  // namespace

int I2CReadRegister(NxtConnection* connection, uint8_t deviceAddress, uint8_t reg, uint8_t count,
                    uint8_t* destination)
{
    std::memset(destination, 0, count);
    if (!WaitForIdlePort(connection))
        return -1;
    const uint8_t transmit[] = {deviceAddress, reg};
    LSWrite(connection, kPort, transmit, count, sizeof transmit);
    if (!WaitForIdlePort(connection))
        return -1;
    SleepMs(kIdlePollSleepMs);
    uint32_t replyLength = 0;
    const uint8_t* reply = LSRead(connection, kPort, &replyLength);
    // Any number of bytes read counts as success; it is not compared with
    // count, and the copy takes count bytes whatever arrived. A read the
    // driver could not carry out has read nothing, whatever an earlier reply
    // left in the shared area.
    if (replyLength <= kFirstDataByte || reply[kBytesReadByte] == 0)
        return -1;
    std::memcpy(destination, reply + kFirstDataByte, count);
    return 0;
}

void I2CWriteByte(NxtConnection* connection, uint8_t deviceAddress, uint8_t value)
{
    const uint8_t transmit[] = {deviceAddress, value};
    LSWrite(connection, kPort, transmit, 0, sizeof transmit);
    // The write is not confirmed: after four polls it is given up silently,
    // and the bootloader's later reply tells whether the line arrived.
    for (int poll = 0; poll < kWritePollLimit; ++poll) {
        const uint8_t ready = LSGetStatus(connection, kPort);
        SleepMs(kWritePollSleepMs);
        if (ready == 0)
            return;
    }
}

int8_t I2CQueryByte(uint8_t deviceAddress, uint8_t reg)
{
    NxtConnection* connection = g_nxtConnection;
    // 0xFF is no register: the address goes out alone, as the bootloader's
    // reply read wants it.
    const uint8_t transmit[] = {deviceAddress, reg};
    const uint8_t transmitLength = reg == 0xFF ? 1 : 2;
    LSWrite(connection, kPort, transmit, 1, transmitLength);

    bool ready = false;
    for (int poll = 0; poll < kQueryPollLimit && !ready; ++poll) {
        ready = LSGetStatus(connection, kPort) >= 1;
        SleepMs(kQueryPollSleepMs);
    }
    if (!ready)
        return static_cast<int8_t>(0xFF);
    // A failed status query reads as one byte ready, so a brick that has
    // gone away gets this far. Its read then writes nothing, and the shared
    // area still holds the last byte a device sent, often the bootloader's
    // "ready": taking that would let a transfer carry on as if every line
    // were accepted. A read that brought no data byte is no reply.
    uint32_t replyLength = 0;
    const uint8_t* reply = LSRead(connection, kPort, &replyLength);
    if (replyLength <= kFirstDataByte)
        return static_cast<int8_t>(0xFF);
    return static_cast<int8_t>(reply[kFirstDataByte]);
}
