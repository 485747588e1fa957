// The upgrade's time from the line sizes and the link's fixed sleeps and
// polls.
#include "device/transfer_estimate.h"

#include "device/upgrade_device.h"
#include "firmware/firmware_image_prep.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/hex_line_bytes.h"
#include "nxt/i2c_transactions.h"

namespace {

size_t LineBytes(const HexRecord& record)
{
    char line[kHexLineBufferSize];
    FormatHexRecord(record, line);
    return HexLineBytes(line).size();
}

}  // namespace

size_t ImageBusBytes(const FirmwareImage& image)
{
    size_t bytes = 0;
    for (int set = 0; set < image.recordCount; ++set)
        bytes += LineBytes(image.records[set]);
    return bytes;
}

uint64_t ExpectedUpgradeMs(const FirmwareImage& image, bool readsChecksum)
{
    const unsigned trip = kTypicalRoundTripMs;
    uint64_t total = 0;
    for (int set = 0; set < image.recordCount; ++set) {
        // The wait for ready, the keep-alive, the bytes, the line's answer.
        total += TypicalQueryMs(trip) + trip + LineBytes(image.records[set]) * TypicalByteWriteMs(trip) +
                 TypicalQueryMs(trip);
    }
    return total + kVerifyDelayMs + (readsChecksum ? TypicalChecksumReadMs(trip) : 0);
}
