// The device search shared by Upgrade Device and Check Device: up to 101
// identification queries to the bootloader on sensor port 1 until a reply
// satisfies the command's match rule, pulsing the progress dialog between
// attempts so the user can plug the device in (or cancel) meanwhile.
#pragma once

#include "device/progress.h"

#include <wx/string.h>

#include <cstdint>

enum class SearchOutcome {
    Detected,
    NotDetected,
    Cancelled,
    BrickLost,  // the brick stopped answering: nothing can be told of the device
};

struct SearchResult {
    SearchOutcome outcome;
    int8_t reply;  // the reply that matched; meaningful only when detected
};

// A match rule: whether a reply to the "?" query, read as a signed byte, is
// the device the command is looking for.
using DeviceIdMatch = bool (*)(int8_t reply);

// Upgrade Device: the reply is the selected type's id (g_selectedDeviceId).
// Read as signed, the no-reply value 0xFF (kNoReply) and any id of 0x80 or above never
// match.
bool MatchesSelectedDeviceId(int8_t reply);

// Check Device: any character from 0x10 to 0x7F.
bool MatchesUpgradableDevice(int8_t reply);

// What Upgrade Device and Check Device report when the search is cancelled.
constexpr char kSearchCancelledText[] = "Device search cancelled.";
// What they report when the brick stopped answering during the search; the
// release of the lost brick says why (ReleaseLostNXT).
constexpr char kSearchBrickLostText[] = "Device search stopped: connection to NXT lost.";

constexpr int kSearchAttempts = 101;
constexpr unsigned kSearchPauseMs = 5;

// Runs the search on g_nxtConnection at g_bootloaderAddress, after emptying
// port 1's receive ring. A match ends it at once, without a pulse or a
// pause; otherwise `progress` is pulsed with `message`, and a pulse that
// returns false ends it as cancelled. A brick that stops answering ends it
// as lost. The brick is sent a KEEPALIVE at the first attempt and then every
// kKeepAliveIntervalMs, so that a long wait for the device does not let it
// switch itself off. Logs nothing: the command decides what the user sees.
[[nodiscard]] SearchResult SearchForDevice(ProgressSink& progress, const wxString& message, DeviceIdMatch match);
