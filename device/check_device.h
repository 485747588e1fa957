// The Check Device for Upgrader Support command's flow: search for any
// bootloader that answers with a device-type character (0x10 to 0x7F) at
// g_bootloaderAddress and name its type from the device-type table.
// MyFrame::CheckDevice runs it with the real dialog and panel.
#pragma once

#include "device/command_ui.h"

#include <wx/string.h>

#include <cstdint>

enum class CheckOutcome {
    NoConnection,  // no fit NXT could be opened; ConnectNXT said why
    Cancelled,
    NotDetected,   // no upgradable reply in all the search's attempts
    BrickLost,     // the brick stopped answering during the search
    Detected,
};

struct CheckResult {
    CheckOutcome outcome = CheckOutcome::NoConnection;
    // Meaningful only when detected: the reply that matched, and the type
    // name shown for it ("Unknown" when no row names it).
    int8_t reply = 0;
    wxString typeName;
};

// The name of the last row of g_deviceTypes with this id and the probed
// bootloader address, or "Unknown" when no row has both.
wxString DeviceTypeNameFor(int8_t id);

// Logs under "MyFrame::CheckDevice". Changes no application state apart
// from a connection that it opened. What it showed the user is also
// returned, for callers without a window.
CheckResult CheckDeviceForUpgraderSupport(DeviceCommandUi& ui);
