// The Calculate Device Checksum command's flow: connect, check that a device
// type with a checksum register is chosen, ask the device's running
// firmware for its checksum, and show what came of it as the panel's news.
// MyFrame::CalculateDeviceChecksum runs it with the real panel, the
// command-line program's checksum command with the terminal.
#pragma once

#include "device/command_ui.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>

enum class ChecksumOutcome {
    NoConnection,        // no fit NXT could be opened; ConnectNXT said why
    NoTypeSelected,      // reported; the device is not spoken to
    NoChecksumRegister,  // the chosen type has none: reported, nothing is read
    Unreadable,          // the device gave no checksum
    Read,
};

struct DeviceChecksumResult {
    ChecksumOutcome outcome = ChecksumOutcome::NoConnection;
    uint16_t checksum = 0;  // the value read; meaningful only when Read
    wxString news;          // what the panel shows, when Read or Unreadable
};

// The command's checks that need no NXT, in its order: a device type chosen,
// and one with a checksum register. The first unmet one is logged at
// message level under "MyFrame::CalculateDeviceChecksum" and returned;
// nothing when both are met. The command-line program runs them before it
// connects, since the table alone decides them.
std::optional<ChecksumOutcome> UnmetChecksumPrecondition();

// Logs under "MyFrame::CalculateDeviceChecksum". Connects first, as every
// device command does, then checks, reads the checksum, lets a brick that
// stopped answering go, and refreshes the panel with the news. A device that
// does not answer is no error to acknowledge: it is news only. Changes no
// application state apart from the connection.
DeviceChecksumResult CalculateChecksumOfDevice(DeviceCommandUi& ui);
