// For upgrade --repeat: the wait, between two devices, for one that is still
// in its bootloader to be taken off port 1. Without it the next search would
// find the same device at its first attempt and write it again, and again,
// for as long as it stays.
#pragma once

#include "cli/commands.h"
#include "device/upgrade_device.h"

// Whether the device of `result` may still be in its bootloader: its
// transfer failed, or it completed but its running firmware never answered
// (the checksum could not be read, or the type has no checksum register).
bool MayStillBeInItsBootloader(const UpgradeResult& result);

// Asks whether the device still answers in its bootloader. If it does, says
// so and asks the user to take it off, then waits until it is gone, Ctrl-C
// is pressed or the brick stops answering (which the next round reports).
void WaitForTheDeviceToBeTakenOff(CliContext& context);
