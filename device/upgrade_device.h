// The Upgrade Device command's flow: connect, check that a device type and
// a firmware file are chosen, search for the device's bootloader, send the
// image, and verify the device's checksum afterwards. MyFrame::BootloadDevice
// runs it with the real dialog and panel.
#pragma once

#include "device/command_ui.h"

// The checksum a device reports after a good upgrade: the firmware's
// checksum-adjust word makes the sum of its program memory come to it.
constexpr uint16_t kExpectedDeviceChecksum = 0x5A5A;

// Pause between the last set and the checksum read: the bootloader programs
// the last line and starts the new firmware meanwhile.
constexpr unsigned kVerifyDelayMs = 2000;

// Logs under "MyFrame::BootloadDevice". Leaves the application state as it
// was, apart from a connection that it opened.
void UpgradeDevice(DeviceCommandUi& ui);
