// The Calculate Device Checksum command's flow and its reports.
#include "device/calculate_device_checksum.h"

#include "app/log_in.h"
#include "app/state.h"
#include "device/brick_program.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/connect_sequence.h"

namespace {

// Takes a checksum request from the connection to the panel's news. CalculateChecksumOfDevice
// connects, lets UnmetChecksumPrecondition refuse, stops a running program and only then reads the
// device. A refusal or a missing connection returns early without refreshing the panel, while a
// read that was tried refreshes it whether it worked or not.
const char kFunction[] = "MyFrame::CalculateDeviceChecksum";

}  // namespace

std::optional<ChecksumOutcome> UnmetChecksumPrecondition()
{
    // This test must come first, since -1 would index outside the table below.
    if (g_selectedDeviceType == -1) {
        LogMessageIn(kFunction, "First select device type and attach the device to Port 1 of your NXT.");
        return ChecksumOutcome::NoTypeSelected;
    }
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (type.checksumRegister == 0) {
        LogMessageIn(kFunction, wxString::Format("Checksum feature is not supported on %s yet.", type.name));
        return ChecksumOutcome::NoChecksumRegister;
    }
    return std::nullopt;
}

DeviceChecksumResult CalculateChecksumOfDevice(DeviceCommandUi& ui)
{
    DeviceChecksumResult result;
    // ConnectNXT has reported why when there is no connection.
    if (!ConnectOnDemand()) {
        result.outcome = ChecksumOutcome::NoConnection;
        return result;
    }
    // Checked again here because callers need not have done so; the reason is already logged, so
    // only the outcome is passed on.
    if (const std::optional<ChecksumOutcome> unmet = UnmetChecksumPrecondition()) {
        result.outcome = *unmet;
        return result;
    }
    StopProgramOnTheBrick(kFunction);

    // Zero means success; 0x5a then gives the news "Device Checksum: 005a".
    if (ReadDeviceChecksum(g_selectedDeviceType, result.checksum) == 0) {
        result.outcome = ChecksumOutcome::Read;
        result.news = wxString::Format("Device Checksum: %04x", static_cast<unsigned>(result.checksum));
    } else {
        result.outcome = ChecksumOutcome::Unreadable;
        result.news = "Could not calculate Checksum. Ensure that correct device is connected to Port 1.";
    }
    // A brick that stopped answering is let go before the panel shows the
    // connection.
    ReleaseLostNXT();
    ui.RefreshPanel(result.news);
    return result;
}
