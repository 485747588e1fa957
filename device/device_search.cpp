// The device search and its two match rules.
#include "device/device_search.h"

#include "app/state.h"
#include "driver/clock.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/direct_commands.h"
#include "nxt/i2c_transactions.h"
#include "nxt/nxt_connection.h"

bool MatchesSelectedDeviceId(int8_t reply)
{
    // g_selectedDeviceId is the row's id zero-extended; the reply is compared
    // as a signed number, so ids of 0x80 and above cannot be found.
    return static_cast<int>(reply) == static_cast<int>(g_selectedDeviceId);
}

bool MatchesUpgradableDevice(int8_t reply)
{
    return reply >= 0x10;
}

SearchResult SearchForDevice(ProgressSink& progress, const wxString& message, DeviceIdMatch match)
{
    // Whatever an earlier program left in the port's receive ring is not
    // this device's answer.
    SetPort1LowSpeed(g_nxtConnection);
    DiscardPort1Ring(g_nxtConnection);
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        if (BrickLost(g_nxtConnection))
            return {SearchOutcome::BrickLost, kNoReply};
        // Only KEEPALIVE resets the brick's sleep timer, and a search (or
        // --repeat's searches one after another) may wait longer than the
        // brick stays on.
        KeepBrickAwake(g_nxtConnection);
        // Set before every attempt, not once: the device may be plugged in
        // at any point of the search, and each attempt then starts from a
        // port in low-speed mode.
        SetPort1LowSpeed(g_nxtConnection);
        const int8_t reply = QueryDeviceId();
        if (match(reply))
            return {SearchOutcome::Detected, reply};
        if (BrickLost(g_nxtConnection))
            return {SearchOutcome::BrickLost, kNoReply};
        if (!progress.Pulse(message))
            return {SearchOutcome::Cancelled, reply};
        SleepMs(kSearchPauseMs);
    }
    return {SearchOutcome::NotDetected, kNoReply};
}
