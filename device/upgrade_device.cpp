// The Upgrade Device command's flow and its reports.
#include "device/upgrade_device.h"

#include "app/log_in.h"
#include "app/state.h"
#include "device/brick_program.h"
#include "device/device_search.h"
#include "device/firmware_transfer.h"
#include "device/lost_brick_release.h"
#include "device/transfer_estimate.h"
#include "driver/clock.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/connect_sequence.h"

// The dialog is the user's prompt to plug the device in: the search runs
// while it is shown.
const char kUpgradeSearchMessage[] = "Now connect your device to Port 1 of NXT\n";
const char kNoDeviceDetectedMessage[] = "No device detected in reasonable time, giving up.";
const char kNoDeviceDetectedStatus[] = "No device detected.";
const char kReadingChecksumMessage[] = "Reading the device checksum ...";
const char kPacedDownReport[] = " (fast pace: paced down at set %d; the rest went at the standard pace)";

namespace {

const char* const kFunction = "MyFrame::BootloadDevice";

// Said when a completed upgrade could not be checked on the device: for a
// type without checksum register a byte lost at the wrong place can leave a
// line missing unseen, so "complete" alone would claim too much.
const char kNotVerifiedNoRegister[] =
    "The firmware could not be verified on the device: its type has no checksum register.";
const char kNotVerifiedUnreadable[] =
    "The firmware could not be verified on the device: its checksum could not be read.";

// The first unmet precondition, in the order the user should fix them; empty
// when both are met.
wxString MissingPrecondition()
{
    const bool noFile = g_hexFileName.empty();
    const bool noType = g_selectedDeviceType == -1;
    if (noFile && noType)
        return "First select device type and open a firmware hex file.";
    if (noFile)
        return "First open a firmware hex file.";
    if (noType)
        return "First select device type.";
    return wxString();
}

// Reads the checksum of the new firmware into `result`; a checksum other
// than the expected one is also reported at message level.
void VerifyChecksum(UpgradeResult& result)
{
    SleepMs(kVerifyDelayMs);
    uint16_t checksum = 0;
    const int read = ReadDeviceChecksum(g_selectedDeviceType, checksum);
    if (read == -1) {
        result.checksum = ChecksumResult::Unreadable;
        // The status bar's "Could not calculate checksum." is easily missed
        // at the end of a long line; the window program shows this in a box.
        LogMessageIn(kFunction, kNotVerifiedUnreadable);
        return;
    }
    if (read != 0) {  // the device type has no checksum register
        result.checksum = ChecksumResult::NoRegister;
        return;
    }
    result.checksumValue = checksum;
    if (checksum != kExpectedDeviceChecksum) {
        result.checksum = ChecksumResult::Unexpected;
        LogMessageIn(kFunction, wxString::Format("Device Checksum: %04x.", checksum));
        LogMessageIn(kFunction, "Unexpected Device Checksum.");
    } else {
        result.checksum = ChecksumResult::Expected;
    }
}

// The outcome of a run that reached the transfer and saw it fail.
UpgradeOutcome FailedTransfer(TransferOutcome transfer)
{
    return transfer == TransferOutcome::DeviceNotResponding ? UpgradeOutcome::DeviceNotResponding
                                                            : UpgradeOutcome::TooManyFailures;
}

}  // namespace

wxString ChecksumReportText(const UpgradeResult& result)
{
    switch (result.checksum) {
    case ChecksumResult::Expected:
    case ChecksumResult::Unexpected:
        return wxString::Format("Checksum: %04x", static_cast<unsigned>(result.checksumValue));
    case ChecksumResult::Unreadable:
        return "Could not calculate checksum.";
    case ChecksumResult::NoRegister:
        return kNotVerifiedNoRegister;
    }
    return wxString();
}

UpgradeResult UpgradeDevice(DeviceCommandUi& commandUi, LinkPace pace, bool reportPacedDown)
{
    UpgradeResult result;
    // Destroyed last, once the dialog is closed.
    LostBrickRelease ui(commandUi);

    // ConnectNXT has reported why when there is no connection.
    if (!ConnectOnDemand()) {
        result.outcome = UpgradeOutcome::NoConnection;
        return result;
    }

    const wxString missing = MissingPrecondition();
    if (!missing.empty()) {
        LogMessageIn(kFunction, missing);
        result.outcome = UpgradeOutcome::PreconditionNotMet;
        return result;
    }

    StopProgramOnTheBrick(kFunction);
    ui.RefreshPanel("Looking for device...");
    LogStatusIn(kFunction, "Looking for device ...");

    // The sink closes the dialog when it goes out of scope, on every path.
    std::unique_ptr<ProgressSink> progress =
        ui.OpenProgress("Upgrade the Device Firmware", kUpgradeSearchMessage, g_firmwareImage.recordCount + 1);

    const SearchResult search = SearchForDevice(*progress, kUpgradeSearchMessage, MatchesSelectedDeviceId);
    if (search.outcome == SearchOutcome::Cancelled) {
        LogStatusIn(kFunction, kSearchCancelledText);
        result.outcome = UpgradeOutcome::SearchCancelled;
        return result;
    }
    if (search.outcome == SearchOutcome::BrickLost) {
        // Not "no device": nothing could be asked. The brick is let go, and
        // why said, as the command ends.
        LogStatusIn(kFunction, kSearchBrickLostText);
        ui.RefreshPanel(kSearchBrickLostText);
        result.outcome = UpgradeOutcome::BrickLost;
        return result;
    }
    if (search.outcome == SearchOutcome::NotDetected) {
        LogMessageIn(kFunction, kNoDeviceDetectedMessage);
        LogStatusIn(kFunction, kNoDeviceDetectedStatus);
        ui.RefreshPanel(wxString());
        result.outcome = UpgradeOutcome::NotDetected;
        return result;
    }
    ui.RefreshPanel("Device detected.");
    LogStatusIn(kFunction, "Device detected.");

    const PanelRefresh refreshPanel = [&ui](const wxString& message) { ui.RefreshPanel(message); };
    TransferPace transferPace{pace};
    if (progress->ShowsExpectedTime()) {
        bool measured = false;
        const double roundTripMs = MeasuredRoundTripMs(g_nxtConnection, measured);
        progress->ShowExpectedTime(ExpectedUpgradeMs(
            g_firmwareImage, g_deviceTypes[g_selectedDeviceType].checksumRegister != 0, pace, roundTripMs));
    }
    progress->TransferStarting();
    const TransferOutcome transfer = WriteFirmware(*progress, result.retriesTotal, refreshPanel, transferPace);
    result.pacedDownAtSet = transferPace.pacedDownAtSet;
    if (transfer != TransferOutcome::Completed) {
        result.outcome = FailedTransfer(transfer);
        return result;  // reported by WriteFirmware
    }

    if (g_deviceTypes[g_selectedDeviceType].checksumRegister != 0)
        progress->NoteStep(kReadingChecksumMessage);
    VerifyChecksum(result);
    ui.RefreshPanel("Firmware Upgrade complete. Disconnect the Device now.");
    wxString report = wxString::Format("Firmware Upgrade complete. Disconnect the Device now. (retries total: %d) %s",
                                       result.retriesTotal, ChecksumReportText(result));
    if (reportPacedDown && result.pacedDownAtSet >= 0)
        report += wxString::Format(kPacedDownReport, result.pacedDownAtSet);
    LogStatusIn(kFunction, report);
    result.outcome = UpgradeOutcome::Completed;
    return result;
}
