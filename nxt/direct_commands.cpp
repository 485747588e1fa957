// The NXT direct commands the upgrader sends. The driver leaves the reply
// bytes it did not write as they were, so a command whose reply never came
// reads back what the buffer held: the 0x01 preset of LSGETSTATUS and
// LSWRITE, and for LSREAD the last reply in the shared g_lsReadReply, which
// is never reset (see I2C-NOTES.txt).
#include "nxt/direct_commands.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/status_codes.h"
#include "driver/telegram.h"
#include "nxt/nxt_connection.h"

#include <algorithm>
#include <vector>

namespace {

// GETCURRENTPROGRAMNAME's reply: opcode, status, the file name in 20 bytes,
// NUL-padded.
constexpr uint32_t kProgramNameBytes = 20;

bool IsLowSpeedCommand(uint8_t opcode)
{
    return opcode == nxtdriver::kOpLsGetStatus || opcode == nxtdriver::kOpLsWrite || opcode == nxtdriver::kOpLsRead;
}

}  // namespace

bool NoReplyAtAll(int code)
{
    return code == nxtdriver::kStatusTimeout || code == nxtdriver::kStatusDeviceGone ||
           code == nxtdriver::kStatusIoError;
}

uint32_t SendDirectCommand(NxtConnection* connection, bool requireResponse, const uint8_t* command,
                           uint32_t commandLength, uint8_t* reply, uint32_t replyCapacity)
{
    // Each call gets a status of its own, since the connection's keeps only
    // the first failure; the link needs to know how this one went.
    nFANTOM100::tStatus call;
    const uint32_t written =
        connection->nxt->sendDirectCommand(requireResponse, command, commandLength, reply, replyCapacity, call);
    connection->status.setCode(call.getCode());
    if (NoReplyAtAll(call.getCode())) {
        ++connection->unansweredCalls;
        connection->lastFailure = call.getCode();
    } else if (requireResponse) {
        // Any reply shows the brick is there; a command without one proves
        // nothing.
        connection->unansweredCalls = 0;
    }
    if (requireResponse && written >= 2 && IsLowSpeedCommand(command[0]))
        ++connection->channelStatusCounts[reply[1]];
    return written;
}

void SetPort1LowSpeed(NxtConnection* connection)
{
    SetPort1Type(connection, nxtdriver::kSensorTypeLowSpeed9V);
}

void SetPort1Type(NxtConnection* connection, uint8_t sensorType)
{
    const uint8_t command[] = {nxtdriver::kOpSetInputMode, nxtdriver::kSensorPort1, sensorType,
                               nxtdriver::kSensorModeRaw};
    SendDirectCommand(connection, false, command, sizeof command, nullptr, 0);
}

void KeepAlive(NxtConnection* connection)
{
    const uint8_t command[] = {nxtdriver::kOpKeepAlive};
    SendDirectCommand(connection, false, command, sizeof command, nullptr, 0);
    connection->keepAliveSent = true;
    connection->lastKeepAliveMs = nxtdriver::NowMs();
}

void KeepBrickAwake(NxtConnection* connection)
{
    if (!connection->keepAliveSent || nxtdriver::NowMs() - connection->lastKeepAliveMs >= kKeepAliveIntervalMs)
        KeepAlive(connection);
}

uint8_t LSGetStatus(NxtConnection* connection, uint8_t port)
{
    const uint8_t command[] = {nxtdriver::kOpLsGetStatus, port};
    uint8_t reply[3] = {0x01, 0x01, 0x01};
    SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    return reply[2];
}

PortStatus LSGetPortStatus(NxtConnection* connection, uint8_t port)
{
    const uint8_t command[] = {nxtdriver::kOpLsGetStatus, port};
    uint8_t reply[3] = {0x01, 0x01, 0x01};
    PortStatus result;
    const uint32_t written = SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    result.answered = written >= 2;
    result.status = reply[1];
    result.bytesReady = written >= 3 ? reply[2] : 0;
    return result;
}

ProgramOnBrick GetCurrentProgramName(NxtConnection* connection)
{
    const uint8_t command[] = {nxtdriver::kOpGetCurrentProgramName};
    uint8_t reply[2 + kProgramNameBytes] = {};
    const uint32_t written = SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    ProgramOnBrick program;
    if (written < 2)
        return program;
    // The brick tells either way: a name, or that no program runs.
    program.answered =
        reply[1] == nxtdriver::kReplyStatusSuccess || reply[1] == nxtdriver::kReplyStatusNoActiveProgram;
    program.running = reply[1] == nxtdriver::kReplyStatusSuccess;
    if (program.running) {
        // Up to its first NUL, within what the brick wrote; a name of all
        // twenty characters has none.
        const char* name = reinterpret_cast<const char*>(reply + 2);
        const uint32_t available = std::min<uint32_t>(written - 2, kProgramNameBytes);
        uint32_t length = 0;
        while (length < available && name[length] != '\0')
            ++length;
        program.name.assign(name, length);
    }
    return program;
}

bool StopProgram(NxtConnection* connection)
{
    const uint8_t command[] = {nxtdriver::kOpStopProgram};
    uint8_t reply[2] = {0x01, 0x01};
    const uint32_t written = SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    return written >= 2 && reply[1] == nxtdriver::kReplyStatusSuccess;
}

int LSWrite(NxtConnection* connection, uint8_t port, const uint8_t* transmit, uint8_t receiveLength,
            uint8_t transmitLength)
{
    std::vector<uint8_t> command = {nxtdriver::kOpLsWrite, port, transmitLength, receiveLength};
    command.insert(command.end(), transmit, transmit + transmitLength);
    uint8_t reply[2] = {0x01, 0x01};
    const uint32_t written = SendDirectCommand(connection, true, command.data(),
                                               static_cast<uint32_t>(command.size()), reply, sizeof reply);
    return written >= 2 ? reply[1] : kLsWriteNoReply;
}

uint8_t* LSRead(NxtConnection* connection, uint8_t port, uint32_t* replyLength)
{
    const uint8_t command[] = {nxtdriver::kOpLsRead, port};
    const uint32_t written =
        SendDirectCommand(connection, true, command, sizeof command, g_lsReadReply, sizeof g_lsReadReply);
    if (replyLength)
        *replyLength = written;
    return g_lsReadReply;
}
