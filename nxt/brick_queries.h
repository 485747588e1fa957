// What the upgrader asks the NXT itself: its name and Bluetooth address,
// its firmware version and its battery level. Each query works on an open
// connection's record and notes a failure in its status.
#pragma once

#include <cstdint>
#include <string>

struct NxtConnection;

// Also keeps the brick's Bluetooth address in the record.
std::string GetNXTName(NxtConnection& connection);
double GetNXTFirmwareVersion(NxtConnection& connection);
// The firmware version as ConnectNXT judges it: the minor number becomes
// the digits after the point (5 is .5, 28 is .28, 100 is .1).
[[nodiscard]] double FirmwareVersionNumber(uint8_t major, uint8_t minor);
int32_t GetBatteryLevel(NxtConnection* connection);

// "00:16:53:0A:0B:0C" for the six bytes of an address.
std::string BluetoothAddressText(const uint8_t address[6]);
