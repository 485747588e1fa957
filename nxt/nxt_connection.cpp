// Opening the first NXT on USB, judging it fit for an upgrade, and the
// connect-on-demand sequence that start-up and the device commands share.
#include "nxt/nxt_connection.h"

#include "app/eight_bit_text.h"
#include "app/log_in.h"
#include "app/state.h"
#include "nxt/brick_choice.h"
#include "nxt/brick_looks.h"
#include "nxt/direct_commands.h"
#include "driver/status_codes.h"

#include <wx/string.h>

namespace {

constexpr uint8_t kGetBatteryLevel = 0x0B;

// What the user is told of a brick that stopped answering, during a command
// or while it was being connected.
wxString LostBrickText(int cause)
{
    return wxString("Connection to NXT lost: ") + nxtdriver::StatusText(cause) +
           ". It is connected again at the next command.";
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
    CloseNXT(connection);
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
        CloseNXT(connection);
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
        CloseNXT(connection);
        return false;
    }

    g_nxtBatteryMillivolts = GetBatteryLevel(connection);
    if (LostWhileConnecting(connection))
        return false;
    if (BatteryIsFit(g_nxtBatteryMillivolts))
        return true;
    LogMessageIn("ConnectNXT", "NXT battery level is too low. Please insert fresh batteries in NXT.",
                 MessageKind::Error);
    CloseNXT(connection);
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

void CloseNXT(NxtConnection* connection)
{
    nFANTOM100::iNXT::destroyNXT(connection->nxt);
}

std::string GetNXTName(NxtConnection& connection)
{
    char name[16] = {};
    uint8_t bluetoothAddress[8] = {};
    uint8_t signalStrength[4] = {};
    uint32_t availableFlash = 0;
    nFANTOM100::tStatus call;
    connection.nxt->getDeviceInfo(name, bluetoothAddress, signalStrength, availableFlash, call);
    connection.status.setCode(call.getCode());
    connection.bluetoothAddress = call.isFatal() ? std::string() : BluetoothAddressText(bluetoothAddress);
    // The brick keeps at most 15 characters and a full name has no zero.
    name[15] = '\0';
    return name;
}

double GetNXTFirmwareVersion(NxtConnection& connection)
{
    // Preset to 0 so that a query that fails forms version 0.0 and the brick
    // is refused, rather than judged on whatever the memory held.
    uint8_t protocolMajor = 0;
    uint8_t protocolMinor = 0;
    uint8_t firmwareMajor = 0;
    uint8_t firmwareMinor = 0;
    connection.nxt->getFirmwareVersion(protocolMajor, protocolMinor, firmwareMajor, firmwareMinor,
                                       connection.status);
    return FirmwareVersionNumber(firmwareMajor, firmwareMinor);
}

double FirmwareVersionNumber(uint8_t major, uint8_t minor)
{
    double fraction = minor;
    while (fraction >= 1)
        fraction /= 10;
    return major + fraction;
}

int32_t GetBatteryLevel(NxtConnection* connection)
{
    const uint8_t command[] = {kGetBatteryLevel};
    // Left unwritten by a failed query, the preset reads as 257 mV, which is
    // refused as a low battery.
    uint8_t reply[4] = {0x01, 0x01, 0x01, 0x01};
    SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    return reply[2] + 256 * reply[3];
}

bool BrickLost(const NxtConnection* connection)
{
    return connection != nullptr && connection->unansweredCalls >= kUnansweredCallsForLostBrick;
}

bool ReleaseLostNXT()
{
    if (!BrickLost(g_nxtConnection))
        return false;
    LogMessageIn("ReleaseLostNXT", LostBrickText(g_nxtConnection->lastFailure));
    CloseNXT(g_nxtConnection);
    delete g_nxtConnection;
    g_nxtConnection = nullptr;
    g_nxtConnected = 0;
    return true;
}

bool ConnectOnDemand()
{
    if (g_nxtConnection != nullptr)
        return true;
    g_nxtConnection = new NxtConnection();
    g_nxtConnected = 1;
    if (ConnectNXT(g_nxtConnection))
        return true;
    delete g_nxtConnection;
    g_nxtConnection = nullptr;
    g_nxtConnected = 0;
    return false;
}
