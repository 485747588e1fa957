// The wait for a device still in its bootloader to be taken off port 1.
#include "cli/device_taken_off.h"

#include "app/state.h"
#include "device/device_search.h"
#include "driver/clock.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/direct_commands.h"
#include "nxt/i2c_transactions.h"
#include "nxt/nxt_connection.h"

namespace {

// A device counts as gone only after this many identification queries in a
// row without its answer: one reply lost on the bus is no device taken off.
constexpr int kQueriesForGone = 3;
// Between two looks at the port while the user takes the device off.
constexpr unsigned kTakenOffPauseMs = 250;

const char kStillInBootloader[] =
    "The device is still in its bootloader: take it off Port 1 of NXT to go on with the next one; Ctrl-C ends.";

enum class Port1 { DeviceThere, DeviceGone, Stop };

// Asks the bootloader at the type's address for its character, as the
// search does. Stop: Ctrl-C was pressed or the brick stopped answering.
Port1 LookAtPort1()
{
    for (int query = 0; query < kQueriesForGone; ++query) {
        if (g_interruptRequested || BrickLost(g_nxtConnection))
            return Port1::Stop;
        SetPort1LowSpeed(g_nxtConnection);
        if (MatchesSelectedDeviceId(QueryDeviceId()))
            return Port1::DeviceThere;
    }
    return Port1::DeviceGone;
}

}  // namespace

bool MayStillBeInItsBootloader(const UpgradeResult& result)
{
    if (TransferFailed(result.outcome))
        return true;
    return result.outcome == UpgradeOutcome::Completed &&
           (result.checksum == ChecksumResult::Unreadable || result.checksum == ChecksumResult::NoRegister);
}

void WaitForTheDeviceToBeTakenOff(CliContext& context)
{
    // A reply the transfer left unread is no answer to "?".
    SetPort1LowSpeed(g_nxtConnection);
    DiscardPort1Ring(g_nxtConnection);
    if (LookAtPort1() != Port1::DeviceThere)
        return;
    // Said even with --quiet: nothing goes on until the user acts.
    context.terminal.Message(kStillInBootloader);
    do {
        // The user may be away for long: the brick must not switch itself
        // off meanwhile (a KEEPALIVE every half minute, as in the search).
        KeepBrickAwake(g_nxtConnection);
        SleepMs(kTakenOffPauseMs);
    } while (LookAtPort1() == Port1::DeviceThere);
}
