// I2C transactions on sensor port 1, each a fixed sequence of direct
// commands with its own polls and sleeps.
#pragma once

#include <cstdint>

struct NxtConnection;

// 0 when data was read into destination, -1 when none was.
int I2CReadRegister(NxtConnection* connection, uint8_t deviceAddress, uint8_t reg, uint8_t count,
                    uint8_t* destination);
void I2CWriteByte(NxtConnection* connection, uint8_t deviceAddress, uint8_t value);
// On g_nxtConnection. A register of 0xFF sends the address alone. Returns the
// byte read, or 0xFF (-1) when no reply came.
int8_t I2CQueryByte(uint8_t deviceAddress, uint8_t reg);
