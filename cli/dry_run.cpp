// The dry run: the upgrade's own search, then a report instead of the
// transfer. Nothing but the search's queries reaches the device, which stays
// in its bootloader, waiting for a line that never comes.
#include "cli/dry_run.h"

#include "app/state.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_progress.h"
#include "device/brick_program.h"
#include "device/device_search.h"
#include "device/transfer_estimate.h"
#include "device/upgrade_device.h"
#include "nxt/connect_sequence.h"
#include "nxt/nxt_connection.h"

namespace {

struct RoundTrip {
    bool measured = false;
    double milliseconds = kTypicalRoundTripMs;
};

// Timed on the brick the search found, as diagnose does.
RoundTrip MeasuredRoundTrip(NxtConnection* connection)
{
    RoundTrip trip;
    trip.milliseconds = MeasuredRoundTripMs(connection, trip.measured);
    return trip;
}

wxString RoundTripText(const RoundTrip& trip)
{
    if (!trip.measured)
        return wxString::Format("an assumed USB round trip of %u ms (none could be measured)", kTypicalRoundTripMs);
    return wxString::Format("the USB round trip of %.1f ms measured on this NXT", trip.milliseconds);
}

}  // namespace

int RunDryRun(CliContext& context)
{
    context.log.StartRecord();
    // As the upgrade does before its search: a program on the brick would
    // share port 1 with it.
    StopProgramOnTheBrick("RunDryRun");
    SearchOutcome outcome = SearchOutcome::NotDetected;
    {
        TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet);
        std::unique_ptr<ProgressSink> progress =
            ui.OpenProgress(wxString(), kUpgradeSearchMessage, g_firmwareImage.recordCount + 1);
        outcome = SearchForDevice(*progress, kUpgradeSearchMessage, MatchesSelectedDeviceId).outcome;
    }
    // Said before the brick is let go, which a search that lost it ends with.
    if (outcome == SearchOutcome::NotDetected)
        context.terminal.Message(kNoDeviceDetectedMessage);
    ReleaseLostNXT();
    if (outcome == SearchOutcome::Cancelled) {
        context.terminal.Message(kSearchCancelledText);
        return InterruptedExitCode();
    }
    if (outcome == SearchOutcome::NotDetected) {
        context.terminal.Message(kNoDeviceDetectedStatus);
        return kExitNotDetected;
    }
    if (outcome == SearchOutcome::BrickLost) {
        context.terminal.Message(kSearchBrickLostText);
        return kExitNoNxt;
    }

    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    const bool readsChecksum = type.checksumRegister != 0;
    const LinkPace pace = context.options.fastPace ? LinkPace::Fast : LinkPace::Standard;
    const RoundTrip trip = MeasuredRoundTrip(g_nxtConnection);
    // Names from the config and from the brick are outside text: arguments,
    // never formats.
    context.terminal.Result("Device of type " + type.name + " detected on Port 1 of NXT \"" + g_nxtName + "\".");
    context.terminal.Result(
        wxString::Format("The upgrade would send %d lines (%zu bytes), ", g_firmwareImage.recordCount,
                         ImageBusBytes(g_firmwareImage)) +
        (readsChecksum ? "then read the device checksum, " : "then wait for the device to start its firmware, ") +
        "in about " + FormatDuration(ExpectedUpgradeMs(g_firmwareImage, readsChecksum, pace, trip.milliseconds)) +
        (pace == LinkPace::Fast ? " at the fast pace" : " at the standard pace") + ", for " + RoundTripText(trip) +
        ".");
    context.terminal.Result("Dry run: nothing was sent. The device is left waiting in its bootloader.");
    return kExitSuccess;
}
