// The NXT direct commands the upgrader sends, on an open connection.
// Port numbers count from 0: sensor port 1 is port 0.
#pragma once

#include <cstdint>

struct NxtConnection;

uint32_t SendDirectCommand(NxtConnection* connection, bool requireResponse, const uint8_t* command,
                           uint32_t commandLength, uint8_t* reply, uint32_t replyCapacity);
void SetPort1LowSpeed(NxtConnection* connection);
void KeepAlive(NxtConnection* connection);
uint8_t LSGetStatus(NxtConnection* connection, uint8_t port);
void LSWrite(NxtConnection* connection, uint8_t port, const uint8_t* transmit, uint8_t receiveLength,
             uint8_t transmitLength);
// Fills g_lsReadReply and returns it. When `replyLength` is given it
// receives the number of reply bytes the driver wrote: 0 when the read
// failed and the area still holds an earlier reply.
uint8_t* LSRead(NxtConnection* connection, uint8_t port, uint32_t* replyLength = nullptr);
