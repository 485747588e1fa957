// How long an upgrade of the prepared image takes once the device is found,
// at the standard pace: what the dry run tells before anything is sent.
#pragma once

#include "app/firmware_image.h"

#include <cstddef>
#include <cstdint>

// The brick's time for one telegram that the estimate reckons with: about a
// millisecond on USB, as the simulated brick takes it. A slower brick, or a
// bootloader that stays busy long after a line, takes longer.
constexpr unsigned kTypicalRoundTripMs = 1;

// The bytes the image's lines put on the bus, one bus write each.
size_t ImageBusBytes(const FirmwareImage& image);

// Every line's bytes with the polls and sleeps around each, the wait for
// the bootloader before each line and its answer after it, then the pause
// before the checksum read and, when the type has a checksum register, the
// read.
uint64_t ExpectedUpgradeMs(const FirmwareImage& image, bool readsChecksum);
