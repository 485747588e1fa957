// How long an upgrade of the prepared image takes once the device is found,
// at a given pace and USB round trip: what the dry run and the progress
// dialog tell before the first line is sent.
#pragma once

#include "app/firmware_image.h"
#include "nxt/link_pace.h"

#include <cstddef>
#include <cstdint>

// The brick's time for one telegram that the estimate reckons with when
// none was measured: about a millisecond on USB.
constexpr unsigned kTypicalRoundTripMs = 1;

// How long a bootloader usually stays busy with a data line it took: this
// much per word (two bytes) it programs. A slower one takes longer.
constexpr unsigned kTypicalProgramMsPerWord = 4;

struct NxtConnection;

// The brick's USB round trip, the median of a few GETBATTERYLEVELs timed on
// `connection`; kTypicalRoundTripMs, with `measured` false, when none got a
// reply.
double MeasuredRoundTripMs(NxtConnection* connection, bool& measured);

// The bytes the image's lines put on the bus, one bus write each.
size_t ImageBusBytes(const FirmwareImage& image);

// Every line's bytes with the polls and sleeps around each at `pace`, the
// wait for the bootloader before each line (with its busy pauses while it
// programs the line before) and its answer after it, then the pause before
// the checksum read and, when the type has a checksum register, the read;
// each telegram costs `roundTripMs`. A transfer that paces down or widens
// takes longer.
uint64_t ExpectedUpgradeMs(const FirmwareImage& image, bool readsChecksum, LinkPace pace, double roundTripMs);
