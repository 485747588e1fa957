// The Upgrade Device command's flow: connect, check that a device type and
// a firmware file are chosen, search for the device's bootloader, send the
// image, and verify the device's checksum afterwards. MyFrame::BootloadDevice
// runs it with the real dialog and panel.
#pragma once

#include "device/command_ui.h"
#include "nxt/link_pace.h"

#include <wx/string.h>

#include <cstdint>

// The checksum a device reports after a good upgrade: the firmware's
// checksum-adjust word makes the sum of its program memory come to it.
constexpr uint16_t kExpectedDeviceChecksum = 0x5A5A;

// Pause between the last set and the checksum read: the bootloader programs
// the last line and starts the new firmware meanwhile.
constexpr unsigned kVerifyDelayMs = 2000;

// The progress dialog's message during the search: the user's prompt to
// plug the device in.
extern const char kUpgradeSearchMessage[];
// What the command reports at message level when the search found no
// device.
extern const char kNoDeviceDetectedMessage[];
// What the status bar says after that message.
extern const char kNoDeviceDetectedStatus[];
// The progress dialog's message from the last set until the checksum is
// read, so the pause and the read are not taken for a hang.
extern const char kReadingChecksumMessage[];

// How a run ended. The first two end it before the progress dialog opens.
enum class UpgradeOutcome {
    NoConnection,         // no fit NXT could be opened; ConnectNXT said why
    PreconditionNotMet,   // no device type or no firmware file chosen
    SearchCancelled,
    NotDetected,          // no matching reply in all the search's attempts
    BrickLost,            // the brick stopped answering during the search
    DeviceNotResponding,  // transfer failed: the bootloader never said ready
    TooManyFailures,      // transfer failed: a set was rejected at every send
    Completed,            // every set was sent; see the checksum
};

// What the checksum read after a completed transfer found.
enum class ChecksumResult {
    Expected,    // read, and kExpectedDeviceChecksum
    Unexpected,  // read, and another value
    Unreadable,  // the device did not answer the read
    NoRegister,  // the device type has no checksum register: not read
};

struct UpgradeResult {
    UpgradeOutcome outcome = UpgradeOutcome::NoConnection;
    // Meaningful only when the outcome is Completed.
    ChecksumResult checksum = ChecksumResult::NoRegister;
    uint16_t checksumValue = 0;  // the value read, for Expected and Unexpected
    // Resends during the transfer; 0 when no transfer ran. A failed transfer
    // counts the resends it made before it stopped.
    int retriesTotal = 0;
    // The set at which a fast transfer went on at the standard pace; -1 when
    // it did not, or the transfer ran at the standard pace.
    int pacedDownAtSet = -1;
};

// The checksum's part of the final report, as the status bar ends with it:
// "Checksum: 5a5a", "Could not calculate checksum.", or for a type without
// checksum register that nothing could verify the firmware.
wxString ChecksumReportText(const UpgradeResult& result);

// Whether the device confirmed the new firmware: the transfer completed and
// the checksum read afterwards was the expected one. Nothing else can tell:
// the bootloader sends no memory back.
inline bool FirmwareVerified(const UpgradeResult& result)
{
    return result.outcome == UpgradeOutcome::Completed && result.checksum == ChecksumResult::Expected;
}

// Whether the run reached the transfer and the transfer failed.
inline bool TransferFailed(UpgradeOutcome outcome)
{
    return outcome == UpgradeOutcome::DeviceNotResponding || outcome == UpgradeOutcome::TooManyFailures;
}

// Logs under "MyFrame::BootloadDevice". Leaves the application state as it
// was, apart from a connection that it opened. What it showed the user is
// also returned, for callers without a window. The transfer starts at
// `pace`; the search and the checksum read keep their own timing. With
// `reportPacedDown`, the final status text of a completed run whose transfer
// paced down ends with kPacedDownReport and the set (the window program,
// whose status bar is all it has; the command line says it on a line of its
// own).
UpgradeResult UpgradeDevice(DeviceCommandUi& ui, LinkPace pace = LinkPace::Standard, bool reportPacedDown = false);

// The end of the final report of a completed upgrade that paced down, with
// the set it paced down at.
extern const char kPacedDownReport[];
