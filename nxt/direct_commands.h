// The NXT direct commands the upgrader sends, on an open connection. Their
// opcodes and the port numbers are the driver's (driver/telegram.h).
#pragma once

#include <cstdint>
#include <string>

struct NxtConnection;

// Whether a driver call's status says it got nothing back at all (no reply
// in time, the brick gone, the transfer failed), as opposed to a reply the
// link can judge (short, for another command, or an error status).
bool NoReplyAtAll(int code);

uint32_t SendDirectCommand(NxtConnection* connection, bool requireResponse, const uint8_t* command,
                           uint32_t commandLength, uint8_t* reply, uint32_t replyCapacity);
// SETINPUTMODE of port 1 to LOWSPEED_9V, raw mode.
void SetPort1LowSpeed(NxtConnection* connection);
// The same with another sensor type (nxtdriver::kSensorTypeLowSpeed, say).
void SetPort1Type(NxtConnection* connection, uint8_t sensorType);
void KeepAlive(NxtConnection* connection);
// A KEEPALIVE when none has gone out on this connection for
// kKeepAliveIntervalMs: for loops that wait on the brick for long, such as
// the device search, without a telegram more per round than they need.
void KeepBrickAwake(NxtConnection* connection);
// The brick switches itself off after 2 minutes at its shortest setting;
// twice a minute keeps it on even when a round of a wait takes seconds.
constexpr uint64_t kKeepAliveIntervalMs = 30000;
uint8_t LSGetStatus(NxtConnection* connection, uint8_t port);

// What LSGETSTATUS tells beyond the bytes ready: the channel's own status
// (0x00 idle, 0x20 pending, 0xDD bus error, 0xE0 not ready), and whether the
// brick answered at all.
struct PortStatus {
    bool answered = false;
    uint8_t status = 0;
    uint8_t bytesReady = 0;
};
PortStatus LSGetPortStatus(NxtConnection* connection, uint8_t port);

// GETCURRENTPROGRAMNAME: whether a program runs on the brick, which may use
// port 1 itself (its transactions then compete with ours, and its replies
// land in the same ring).
struct ProgramOnBrick {
    bool answered = false;  // the brick told, one way or the other
    bool running = false;
    std::string name;       // the program's file name as the brick keeps it
};
ProgramOnBrick GetCurrentProgramName(NxtConnection* connection);
// STOPPROGRAM: true when the brick stopped the program. Stopping it resets
// the brick's ports, which the commands set up again before they use one.
[[nodiscard]] bool StopProgram(NxtConnection* connection);

// What LSWrite returns when no reply came: no status byte can be negative.
constexpr int kLsWriteNoReply = -1;
// Returns the brick's status byte for the write (0x00 taken, 0xE0 refused
// because the channel is busy or not ready), or kLsWriteNoReply.
[[nodiscard]]
int LSWrite(NxtConnection* connection, uint8_t port, const uint8_t* transmit, uint8_t receiveLength,
            uint8_t transmitLength);
// LSREAD's reply as LSRead hands it, without the type byte: opcode, status,
// the number of bytes read, then the data.
constexpr uint32_t kLsReadCountByte = 2;
constexpr uint32_t kLsReadFirstDataByte = 3;

// Fills g_lsReadReply and returns it. When `replyLength` is given it
// receives the number of reply bytes the driver wrote: 0 when the read
// failed and the area still holds an earlier reply.
uint8_t* LSRead(NxtConnection* connection, uint8_t port, uint32_t* replyLength = nullptr);
