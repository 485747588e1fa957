// The upgrade's time from the line sizes and the link's fixed sleeps and
// polls, line by line, with the bootloader's busy time after each.
#include "device/transfer_estimate.h"

#include "device/firmware_transfer.h"
#include "device/upgrade_device.h"
#include "firmware/firmware_image_prep.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/hex_line_bytes.h"
#include "nxt/i2c_transactions.h"
#include "nxt/link_timings.h"

#include <algorithm>
#include <cmath>

namespace {

// Enough GETBATTERYLEVELs for a median, few enough to go unnoticed.
constexpr int kRoundTripTries = 5;
constexpr double kTypicalTransactionStartMs = 2;

size_t LineBytes(const HexRecord& record)
{
    char line[kHexLineBufferSize];
    FormatHexRecord(record, line);
    return HexLineBytes(line).size();
}

}  // namespace

double MeasuredRoundTripMs(NxtConnection* connection, bool& measured)
{
    int32_t millivolts = 0;
    const TimingSeries series = MeasureRoundTrips(connection, kRoundTripTries, millivolts);
    measured = !series.milliseconds.empty();
    return measured ? Summarize(series.milliseconds).median : kTypicalRoundTripMs;
}

size_t ImageBusBytes(const FirmwareImage& image)
{
    size_t bytes = 0;
    for (int set = 0; set < image.recordCount; ++set)
        bytes += LineBytes(image.records[set]);
    return bytes;
}

uint64_t ExpectedUpgradeMs(const FirmwareImage& image, bool readsChecksum, LinkPace pace, double roundTripMs)
{
    const double byteMs = TypicalByteWriteMs(roundTripMs, pace);
    const double queryMs = TypicalQueryMs(roundTripMs, pace);
    // A transaction reaches the bootloader this long after its LSWRITE
    // went out: the telegram, then the brick's two ticks to start it. The
    // bootloader programs a line from its last byte on, and answers busy
    // to a read that reaches it before it is done.
    const double reachesDeviceMs = roundTripMs + kTypicalTransactionStartMs;
    double now = 0;
    double busyUntil = 0;
    for (int set = 0; set < image.recordCount; ++set) {
        const HexRecord& record = image.records[set];
        // The wait for ready: a read that finds the bootloader still busy
        // with the last line is followed by the busy pause.
        for (int read = 0; read < kReadyReadsPerSet; ++read) {
            const bool busy = now + reachesDeviceMs < busyUntil;
            now += queryMs + (busy ? kBusyPauseMs : 0);
            if (!busy)
                break;
        }
        now += roundTripMs;  // the keep-alive
        now += LineBytes(record) * byteMs;
        const double lineIn = now - byteMs + reachesDeviceMs;
        now += queryMs;  // the line's answer
        if (record.recordType == HexRecordType::Data)
            busyUntil = lineIn + kTypicalProgramMsPerWord * ((record.byteCount + 1) / 2);
    }
    now += kVerifyDelayMs + (readsChecksum ? TypicalChecksumReadMs(roundTripMs) : 0);
    return static_cast<uint64_t>(std::lround(now));
}
