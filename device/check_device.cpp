// The Check Device for Upgrader Support command's flow and its reports.
#include "device/check_device.h"

#include "app/log_in.h"
#include "app/state.h"
#include "device/brick_program.h"
#include "device/device_search.h"
#include "device/lost_brick_release.h"
#include "nxt/connect_sequence.h"

namespace {

const char* const kFunction = "MyFrame::CheckDevice";

const wxString kSearchMessage = "Now connect your device to Port 1 of your NXT";

}  // namespace

wxString DeviceTypeNameFor(int8_t id)
{
    wxString name = "Unknown";
    // The walk does not stop at a match: of two rows that match, the later
    // one names the device.
    for (int row = 0; row < kDeviceTypeRows && g_deviceTypes[row].id != 0; ++row) {
        const DeviceType& type = g_deviceTypes[row];
        if (static_cast<int8_t>(type.id) == id && type.bootloaderAddress == (g_bootloaderAddress & 0xFF))
            name = type.name;
    }
    return name;
}

CheckResult CheckDeviceForUpgraderSupport(DeviceCommandUi& commandUi)
{
    CheckResult result;
    // Destroyed last, once the dialog is closed.
    LostBrickRelease ui(commandUi);
    if (!ConnectOnDemand()) {
        result.outcome = CheckOutcome::NoConnection;
        return result;
    }
    StopProgramOnTheBrick(kFunction);

    ui.RefreshPanel("Looking for device...");
    LogStatusIn(kFunction, "Looking for device ...");

    std::unique_ptr<ProgressSink> progress = ui.OpenProgress("Checking the Device for Upgrader Support",
                                                             kSearchMessage, g_firmwareImage.recordCount + 1);

    const SearchResult search = SearchForDevice(*progress, kSearchMessage, MatchesUpgradableDevice);
    switch (search.outcome) {
    case SearchOutcome::Detected: {
        result.outcome = CheckOutcome::Detected;
        result.reply = search.reply;
        result.typeName = DeviceTypeNameFor(search.reply);
        // The type name comes from the configuration file: the text goes
        // out as it is, never as a format.
        const wxString text =
            " Upgradable device (of type: " + result.typeName + ") detected on Port 1. Disconnect the Device now.";
        ui.RefreshPanel(text);
        LogStatusIn(kFunction, text);
        break;
    }
    case SearchOutcome::NotDetected:
        LogMessageIn(kFunction, "No upgradable device detected in reasonable time, giving up.");
        LogStatusIn(kFunction, "No upgradable device detected.");
        ui.RefreshPanel("No upgradable device detected.");
        result.outcome = CheckOutcome::NotDetected;
        break;
    case SearchOutcome::Cancelled:
        LogStatusIn(kFunction, kSearchCancelledText);
        ui.RefreshPanel(kSearchCancelledText);
        result.outcome = CheckOutcome::Cancelled;
        break;
    case SearchOutcome::BrickLost:
        // The release of the brick, as the command ends, says why.
        LogStatusIn(kFunction, kSearchBrickLostText);
        ui.RefreshPanel(kSearchBrickLostText);
        result.outcome = CheckOutcome::BrickLost;
        break;
    }
    return result;
}
