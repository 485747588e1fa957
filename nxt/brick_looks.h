// A look at every NXT on USB without taking one over: what the command-line
// program lists, and what it chooses a brick by when there are several. A
// brick that another program is using is left alone (see
// iNXTIterator::openNXTForLook) and shows only its serial number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BrickLook {
    std::string serialNumber;      // the USB serial number, twelve hex digits; empty when unknown
    int status = 0;                // 0: looked at; otherwise the driver's cause (in use, no permission, no answer)
    std::string name;              // the name GET DEVICE INFO gave; empty when not looked at
    std::string bluetoothAddress;  // "00:16:53:0A:0B:0C": as GET DEVICE INFO gave it, else from the serial number
    // With the firmware and battery asked for as well:
    uint8_t firmwareMajor = 0;
    uint8_t firmwareMinor = 0;
    int32_t batteryMillivolts = 0;
};

// Every NXT the driver finds, in its order; none, with the driver's cause in
// `status`, when it finds none. Each brick is asked for its name and
// address, and with `firmwareAndBattery` for those too, then handed back.
std::vector<BrickLook> LookAtBricks(bool firmwareAndBattery, int& status);

// The twelve upper-case hex digits of an address written as "00:16:53:0A:0B:0C"
// or "0016530a0b0c"; empty when `text` is neither.
std::string BluetoothAddressDigits(const std::string& text);
