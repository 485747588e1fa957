// The firmware transfer: sends g_firmwareImage to the bootloader set by set
// (one record as one Intel HEX line), waiting for "ready" before each set and
// resending a line the bootloader rejects.
//
// The transfer reaches the user through two seams so that it needs no
// window: the progress dialog through ProgressSink, and the status panel
// through a refresh callback that the caller supplies (the program passes
// one that rebuilds MyLabel from the application state with the given news
// line; tests record the messages). Status-bar texts and failures go to the
// log under the name "WriteFirmware".
#pragma once

#include "device/progress.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/link_pace.h"

#include <wx/string.h>

#include <functional>

enum class TransferOutcome { Completed, DeviceNotResponding, TooManyFailures };

constexpr int kReadyReadsPerSet = 20;
constexpr unsigned kBusyPauseMs = 10;
constexpr int kSendsPerSet = 20;

// The dialog's message once Cancel has been pressed during the transfer,
// which does not stop for it.
constexpr char kCannotCancelMessage[] = "Upgrade in progress ...\nCannot cancel!";

// How the transfer's status texts begin for a resend ("REPEAT: 2") and for a
// set the bootloader took ("Communicating with device ... Set: 4, ..."); the
// command-line program counts them for its progress line.
constexpr char kResendStatus[] = "REPEAT: ";
constexpr char kSetTakenStatus[] = "Communicating with device ... Set: ";

// Refreshes the status panel with a line of news; may be empty (no panel).
using PanelRefresh = std::function<void(const wxString& message)>;

// The pace of one transfer. It starts at `pace`. A fast transfer goes on at
// the standard pace from the first sign that the device does not keep up
// (a line asked for again, an answer that never came, a byte write the
// brick refused), and `pacedDownAtSet` then holds the set it was at; -1
// while it has not paced down. The standard pace widens for good from the
// first byte that ends in the bus error at it (a device slow to take bytes),
// and `widenedAtSet` holds the set of that byte; -1 while it has not.
struct TransferPace {
    LinkPace pace = LinkPace::Standard;
    int pacedDownAtSet = -1;
    int widenedAtSet = -1;
};

// Sends records 0 to recordCount - 1 of g_firmwareImage. `retriesTotal` is
// increased by every resend. The dialog is updated to the set number before
// each set; Cancel only changes its message, the transfer goes on. On either
// failure the reason has been logged at message level, the status bar and
// the panel say the firmware may be corrupted, and later sets are not sent.
// Pacing down is said once on the status bar.
[[nodiscard]]
TransferOutcome WriteFirmware(ProgressSink& progress, int& retriesTotal, const PanelRefresh& refreshPanel,
                              TransferPace& pace);
