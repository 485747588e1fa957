// Looking at the NXTs on USB one after another.
#include "nxt/brick_looks.h"

#include "driver/nxt_driver.h"
#include "nxt/brick_queries.h"
#include "nxt/nxt_connection.h"

#include <cctype>

namespace {

// The brick the iterator stands on, opened for a look and handed back.
BrickLook LookAt(nFANTOM100::iNXTIterator& iterator, bool firmwareAndBattery)
{
    BrickLook look;
    // Twelve hex digits and the terminating zero.
    char serial[13];
    iterator.getSerialNumber(serial);
    look.serialNumber = serial;
    // The serial number is the address in its twelve digits.
    for (size_t i = 0; i < look.serialNumber.size(); i += 2)
        look.bluetoothAddress += (i > 0 ? ":" : "") + look.serialNumber.substr(i, 2);

    // A record of its own, so the queries reuse the connection's own steps.
    NxtConnection probe;
    probe.nxt = iterator.openNXTForLook(probe.status);
    // A brick that cannot be opened for a look keeps its serial number and the address formed from
    // it; the name stays empty and the status tells why.
    if (probe.nxt == nullptr) {
        look.status = probe.status.getCode();
        return look;
    }
    const std::string name = GetNXTName(probe);
    if (firmwareAndBattery) {
        uint8_t protocolMajor = 0;
        uint8_t protocolMinor = 0;
        probe.nxt->getFirmwareVersion(protocolMajor, protocolMinor, look.firmwareMajor, look.firmwareMinor,
                                      probe.status);
        // Stored unchecked: after a failed query this is the preset 257 mV (1 + 256 * 1), so the
        // level counts only when the look's status is not negative.
        look.batteryMillivolts = GetBatteryLevel(&probe);
    }
    CloseNXT(&probe);
    look.status = probe.status.getCode();
    // After a failed query the name stays empty and the address formed from the serial number
    // stands.
    if (!probe.status.isFatal()) {
        look.name = name;
        look.bluetoothAddress = probe.bluetoothAddress;
    }
    return look;
}

}  // namespace

std::vector<BrickLook> LookAtBricks(bool firmwareAndBattery, int& status)
{
    std::vector<BrickLook> looks;
    nFANTOM100::tStatus found;
    nFANTOM100::iNXTIterator* iterator = nFANTOM100::iNXT::createNXTIterator(0, 1, found);
    status = found.getCode();
    if (found.isFatal())
        return looks;
    // The walk ends by a fatal status of its own, so running out of bricks never shows in the
    // caller's `status`. The iterator already stands on the first brick, hence the look before the
    // advance.
    for (nFANTOM100::tStatus walk; !walk.isFatal(); iterator->advance(walk))
        looks.push_back(LookAt(*iterator, firmwareAndBattery));
    nFANTOM100::iNXT::destroyNXTIterator(iterator);
    return looks;
}

std::string BluetoothAddressDigits(const std::string& text)
{
    std::string digits;
    // Twelve digits and five colons make 17 characters; the colons then stand at 2, 5, 8, 11 and
    // 14, where i % 3 is 2.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12)
        return std::string();
    for (size_t i = 0; i < text.size(); ++i) {
        // isxdigit and toupper are undefined for a negative char, which a name with bytes above
        // 0x7F can hold.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (separated && i % 3 == 2) {
            if (c != ':')
                return std::string();
            continue;
        }
        if (!std::isxdigit(c))
            return std::string();
        digits += static_cast<char>(std::toupper(c));
    }
    return digits;
}
