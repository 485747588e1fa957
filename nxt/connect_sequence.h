// Opening the NXT and judging it fit for an upgrade, and the one pair of
// functions that makes and ends the program's connection in
// g_nxtConnection: start-up, every device command, a lost brick let go and
// the end of either program all go through it. No other file of nxt/
// includes this one.
#pragma once

#include <cstdint>
#include <functional>

struct NxtConnection;

// What ConnectNXT asks of a brick. The command line's listings judge by
// the same two rules.
constexpr double kMinimumFirmwareVersion = 1.05;
constexpr int32_t kMinimumBatteryMillivolts = 6500;
[[nodiscard]] inline bool FirmwareIsFit(double version) { return version >= kMinimumFirmwareVersion; }
[[nodiscard]] inline bool BatteryIsFit(int32_t millivolts) { return millivolts >= kMinimumBatteryMillivolts; }

// Opens the NXT into `connection`: the first on USB, or the one the command
// line chose (g_nxtChoice). Notes where it was found even when it fails.
[[nodiscard]] bool OpenNXT(NxtConnection* connection);
// Opens the NXT and checks it; reports the reason and hands the NXT back when
// it is not fit, leaving the record without a brick.
[[nodiscard]] bool ConnectNXT(NxtConnection* connection);

// When no connection is open: makes the record in g_nxtConnection, sets
// g_nxtConnected and runs `steps` on the record; when they fail, drops it
// again. True when a connection is open afterwards.
[[nodiscard]] bool OpenNxtConnection(const std::function<bool(NxtConnection*)>& steps);
// Hands the brick of g_nxtConnection back, so the next program can claim it
// (a simulated device writes its memory dump then), deletes the record,
// nulls the pointer and clears g_nxtConnected. Nothing without a connection.
void DropNxtConnection();

// The connect-on-demand sequence that start-up and every device command
// run: opens a connection through ConnectNXT when none is open. Returns true
// when a connection is open afterwards.
[[nodiscard]] bool ConnectOnDemand();

// When the brick of g_nxtConnection is lost: says so and drops the
// connection, so the next device command runs the connect-on-demand sequence
// and finds the brick again once it is back. True when it let one go; the
// caller then refreshes the status panel.
bool ReleaseLostNXT();
