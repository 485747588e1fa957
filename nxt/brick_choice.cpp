// Walking the NXTs on USB to the one the command line chose.
#include "nxt/brick_choice.h"

#include "driver/status_codes.h"
#include "nxt/brick_looks.h"
#include "nxt/nxt_connection.h"

#include <vector>

namespace {

using nFANTOM100::iNXT;
using nFANTOM100::iNXTIterator;
using nFANTOM100::tStatus;

// Opens the NXT at `position` of a new walk, as long as it is still the
// one with `serialNumber` (when known): the bus may have changed since it
// was looked at.
bool OpenAt(NxtConnection* connection, size_t position, const std::string& serialNumber)
{
    tStatus& status = connection->status;
    connection->iterator = iNXT::createNXTIterator(0, 1, status);
    if (status.isFatal())
        return false;
    for (size_t step = 0; step < position && !status.isFatal(); ++step)
        connection->iterator->advance(status);
    if (!status.isFatal()) {
        char serial[13];
        connection->iterator->getSerialNumber(serial);
        if (serialNumber.empty() || serialNumber == serial) {
            TakeOverIfFree(*connection->iterator, connection);
        } else {
            connection->cause = "the NXTs on USB changed while they were looked at; try again";
            status.setCode(nxtdriver::kStatusNoNxt);
        }
    }
    iNXT::destroyNXTIterator(connection->iterator);
    connection->iterator = nullptr;
    return !status.isFatal();
}

// By the serial numbers alone; false when none is the address.
bool OpenBySerialNumber(NxtConnection* connection, const std::string& digits)
{
    tStatus& status = connection->status;
    connection->iterator = iNXT::createNXTIterator(0, 1, status);
    if (status.isFatal())
        return false;
    bool found = false;
    for (tStatus walk; !walk.isFatal() && !found;) {
        char serial[13];
        connection->iterator->getSerialNumber(serial);
        found = digits == serial;
        if (found)
            TakeOverIfFree(*connection->iterator, connection);
        else
            connection->iterator->advance(walk);
    }
    iNXT::destroyNXTIterator(connection->iterator);
    connection->iterator = nullptr;
    return found;
}

// The bricks as the message lists them: "Alpha" 00:16:53:0A:0B:0C, or the
// address and why the brick could not be looked at.
std::string Listed(const std::vector<BrickLook>& looks)
{
    std::string list;
    for (const BrickLook& look : looks) {
        if (!list.empty())
            list += ", ";
        const std::string address = look.bluetoothAddress.empty() ? "(address unknown)" : look.bluetoothAddress;
        if (look.status < 0)
            list += address + " (" + nxtdriver::StatusText(look.status) + ")";
        else
            list += "\"" + look.name + "\" " + address;
    }
    return list;
}

}  // namespace

void TakeOverIfFree(iNXTIterator& iterator, NxtConnection* connection)
{
    connection->location = iterator.describeLocation();
    iNXT* look = iterator.openNXTForLook(connection->status);
    if (look == nullptr)
        return;
    iNXT::destroyNXT(look);
    connection->nxt = iterator.openNXT(connection->status);
}

bool OpenChosenNXT(NxtConnection* connection, const std::string& choice)
{
    const std::string digits = BluetoothAddressDigits(choice);
    if (!digits.empty() && OpenBySerialNumber(connection, digits))
        return !connection->status.isFatal();
    if (connection->status.isFatal())
        return false;

    // By the name, or by the address a brick reports when its serial number
    // could not be read.
    int found = 0;
    const std::vector<BrickLook> looks = LookAtBricks(false, found);
    if (looks.empty()) {
        connection->status.setCode(found);
        return false;
    }
    std::vector<size_t> matches;
    for (size_t position = 0; position < looks.size(); ++position) {
        const BrickLook& look = looks[position];
        if (look.status >= 0
            && (look.name == choice || (!digits.empty() && BluetoothAddressDigits(look.bluetoothAddress) == digits)))
            matches.push_back(position);
    }
    if (matches.size() == 1)
        return OpenAt(connection, matches.front(), looks[matches.front()].serialNumber);

    if (matches.empty()) {
        connection->cause = (digits.empty() ? "no NXT named \"" + choice + "\""
                                            : "no NXT with the Bluetooth address " + choice) +
                            " on USB; found: " + Listed(looks);
    } else {
        std::vector<BrickLook> named;
        for (size_t position : matches)
            named.push_back(looks[position]);
        connection->cause = std::to_string(matches.size()) + " NXTs on USB are named \"" + choice + "\": " +
                            Listed(named) + "; choose one by its Bluetooth address";
    }
    connection->status.setCode(nxtdriver::kStatusNoNxt);
    return false;
}
