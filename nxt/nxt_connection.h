// The record of one connection to an NXT: the open brick, the first failure
// of its driver calls, and what the link learns about the brick while it is
// open (unanswered calls, channel statuses, its sleep timer). The bottom of
// nxt/: every file above it works on this record.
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

// This many direct commands in a row without any reply: the brick has
// frozen, been unplugged or switched itself off. Each costs the USB
// timeout, so a command that meets a lost brick ends within a few seconds.
constexpr int kUnansweredCallsForLostBrick = 3;

// Whether the brick of `connection` is lost (null: no connection at all).
[[nodiscard]] bool BrickLost(const NxtConnection* connection);

// Hands the brick of `connection` back to the driver; nothing when its `nxt`
// is null. The record is left as it was, `nxt` included.
void CloseNXT(NxtConnection* connection);
