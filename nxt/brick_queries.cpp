// The queries of the brick itself: GET DEVICE INFO, the firmware version
// and GETBATTERYLEVEL.
#include "nxt/brick_queries.h"

#include "driver/telegram.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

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
    const uint8_t command[] = {nxtdriver::kOpGetBatteryLevel};
    // Left unwritten by a failed query, the preset reads as 257 mV, which is
    // refused as a low battery.
    uint8_t reply[4] = {0x01, 0x01, 0x01, 0x01};
    SendDirectCommand(connection, true, command, sizeof command, reply, sizeof reply);
    return reply[2] + 256 * reply[3];
}

std::string BluetoothAddressText(const uint8_t address[6])
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += ':';
        text += kDigits[address[i] >> 4];
        text += kDigits[address[i] & 0x0F];
    }
    return text;
}
