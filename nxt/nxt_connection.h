// The connection to the NXT: opening the first NXT on USB, or the one the
// command line chose (g_nxtChoice), judging it fit (firmware 1.05 or later,
// battery 6500 mV or more), and the connect-on-demand sequence that start-up
// and every device command run.
#pragma once

#include "driver/nxt_driver.h"

#include <cstdint>
#include <string>

struct NxtConnection {
    nFANTOM100::tStatus status;                    // the first failure of any driver call; read while opening
    nFANTOM100::iNXTIterator* iterator = nullptr;  // held only while the NXT is being opened
    nFANTOM100::iNXT* nxt = nullptr;               // the open NXT
    // Direct commands in a row that got no reply at all (the brick did not
    // answer in time or has left the bus), and the cause of the last one.
    int unansweredCalls = 0;
    int lastFailure = 0;
    // A one-byte query gave up before it could read its byte (its status
    // poll went unanswered), so the byte may still land in port 1's ring.
    bool answerUncollected = false;
    // When the last KEEPALIVE went out (NowMs), if one has on this
    // connection: only KEEPALIVE resets the brick's sleep timer.
    bool keepAliveSent = false;
    uint64_t lastKeepAliveMs = 0;
    // Where the driver found the brick (iNXTIterator::describeLocation);
    // empty when none was found. Kept even when opening failed.
    std::string location;
    // How often each status byte came back in the replies of LSGETSTATUS,
    // LSWRITE and LSREAD on this connection, for the diagnosis.
    uint32_t channelStatusCounts[256] = {};
    // The brick's Bluetooth address as GetNXTName last read it,
    // "00:16:53:0A:0B:0C"; empty until then.
    std::string bluetoothAddress;
    // Why OpenNXT found no NXT of the choice, naming the NXTs it did find;
    // empty when the driver's status says it all.
    std::string cause;
};

// What ConnectNXT asks of a brick. The command line's listings judge by
// the same two rules.
constexpr double kMinimumFirmwareVersion = 1.05;
constexpr int32_t kMinimumBatteryMillivolts = 6500;
inline bool FirmwareIsFit(double version) { return version >= kMinimumFirmwareVersion; }
inline bool BatteryIsFit(int32_t millivolts) { return millivolts >= kMinimumBatteryMillivolts; }

// This many direct commands in a row without any reply: the brick has
// frozen, been unplugged or switched itself off. Each costs the USB
// timeout, so a command that meets a lost brick ends within a few seconds.
constexpr int kUnansweredCallsForLostBrick = 3;

// Whether the brick of `connection` is lost (null: no connection at all).
bool BrickLost(const NxtConnection* connection);

// When the brick of g_nxtConnection is lost: says so, hands it back, drops
// the record and clears g_nxtConnected, so the next device command runs the
// connect-on-demand sequence and finds the brick again once it is back.
// True when it let one go; the caller then refreshes the status panel.
bool ReleaseLostNXT();

// Opens the NXT and checks it; reports the reason and hands the NXT back when
// it is not fit.
bool ConnectNXT(NxtConnection* connection);
bool OpenNXT(NxtConnection* connection);
void CloseNXT(NxtConnection* connection);
// Also keeps the brick's Bluetooth address in the record.
std::string GetNXTName(NxtConnection& connection);
double GetNXTFirmwareVersion(NxtConnection& connection);
// The firmware version as ConnectNXT judges it: the minor number becomes
// the digits after the point (5 is .5, 28 is .28, 100 is .1).
double FirmwareVersionNumber(uint8_t major, uint8_t minor);
int32_t GetBatteryLevel(NxtConnection* connection);

// The connect-on-demand sequence: opens a connection into g_nxtConnection
// when none is open. Returns true when a connection is open afterwards.
bool ConnectOnDemand();
