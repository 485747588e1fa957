// Opening the first NXT on USB, judging it fit for an upgrade, and the
// making and ending of the program's connection.
#include "nxt/connect_sequence.h"

#include "app/eight_bit_text.h"
#include "app/log_in.h"
#include "app/state.h"
#include "driver/status_codes.h"
#include "nxt/brick_choice.h"
#include "nxt/brick_queries.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

#include <wx/string.h>

namespace {

// What the user is told of a brick that stopped answering, during a command
// or while it was being connected.
wxString LostBrickText(int cause)
{
    return wxString("Connection to NXT lost: ") + nxtdriver::StatusText(cause) +
           ". It is connected again at the next command.";
}

// ConnectNXT's hand-back of a brick it refuses. The record then holds no
// brick, so dropping it afterwards hands nothing back a second time.
void RefuseBrick(NxtConnection* connection)
{
    CloseNXT(connection);
    connection->nxt = nullptr;
}

// Whether the brick stopped answering one of the connection's queries (it
// froze, was unplugged or switched itself off meanwhile). What the query
// would have read is then unknown: a version or battery level judged from
// it would send the user to reflash the brick or change its batteries.
// When it did, says so and hands the brick back.
bool LostWhileConnecting(NxtConnection* connection)
{
    if (!NoReplyAtAll(connection->status.getCode()))
        return false;
    LogMessageIn("ConnectNXT", LostBrickText(connection->status.getCode()));
    RefuseBrick(connection);
    return true;
}

}  // namespace

bool ConnectNXT(NxtConnection* connection)
{
    // Kept for the command line's upgrade log, which records what a brick
    // was refused for.
    g_nxtFirmwareVersion = -1;
    g_nxtBatteryMillivolts = -1;
    if (!OpenNXT(connection)) {
        RefuseBrick(connection);
        LogMessageIn("ConnectNXT", "Can not connect to NXT.", MessageKind::Error);
        // What the driver found is what the user can act on: no brick, a
        // missing udev rule, another program holding it, no brick of the
        // name asked for (and the names there are).
        const wxString cause = connection->cause.empty() ? wxString(nxtdriver::StatusText(connection->status.getCode()))
                                                         : FromEightBitText(connection->cause);
        LogMessageIn("ConnectNXT", "Cause: " + cause + ".", MessageKind::Error);
        return false;
    }

    g_nxtName = FromEightBitText(GetNXTName(*connection));
    if (LostWhileConnecting(connection))
        return false;

    const double version = GetNXTFirmwareVersion(*connection);
    if (LostWhileConnecting(connection))
        return false;
    g_nxtFirmwareVersion = version;
    if (!FirmwareIsFit(version)) {
        LogMessageIn("ConnectNXT",
                     wxString::Format("NXT firmware is too old (%f). Upgrade to 1.05 or higher.", version),
                     MessageKind::Error);
        RefuseBrick(connection);
        return false;
    }

    g_nxtBatteryMillivolts = GetBatteryLevel(connection);
    if (LostWhileConnecting(connection))
        return false;
    if (BatteryIsFit(g_nxtBatteryMillivolts))
        return true;
    LogMessageIn("ConnectNXT", "NXT battery level is too low. Please insert fresh batteries in NXT.",
                 MessageKind::Error);
    RefuseBrick(connection);
    return false;
}

bool OpenNXT(NxtConnection* connection)
{
    if (!g_nxtChoice.empty())
        return OpenChosenNXT(connection, g_nxtChoice);
    connection->iterator = nFANTOM100::iNXT::createNXTIterator(0, 1, connection->status);
    if (!connection->status.isFatal()) {
        // The first NXT is looked at before it is reset, as a chosen one is,
        // so that a brick another program is using is never cut off.
        TakeOverIfFree(*connection->iterator, connection);
        nFANTOM100::iNXT::destroyNXTIterator(connection->iterator);
        connection->iterator = nullptr;
    }
    // Read after opening, so a brick that was found but could not be taken
    // also fails.
    return !connection->status.isFatal();
}

bool OpenNxtConnection(const std::function<bool(NxtConnection*)>& steps)
{
    if (g_nxtConnection != nullptr)
        return true;
    g_nxtConnection = new NxtConnection();
    g_nxtConnected = 1;
    if (steps(g_nxtConnection))
        return true;
    DropNxtConnection();
    return false;
}

void DropNxtConnection()
{
    if (g_nxtConnection != nullptr) {
        CloseNXT(g_nxtConnection);
        delete g_nxtConnection;
        g_nxtConnection = nullptr;
    }
    g_nxtConnected = 0;
}

bool ConnectOnDemand()
{
    return OpenNxtConnection(ConnectNXT);
}

bool ReleaseLostNXT()
{
    if (!BrickLost(g_nxtConnection))
        return false;
    LogMessageIn("ReleaseLostNXT", LostBrickText(g_nxtConnection->lastFailure));
    DropNxtConnection();
    return true;
}
