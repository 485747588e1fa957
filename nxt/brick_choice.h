// Opening an NXT without taking it from another program, and the one NXT of
// several that the command line chose: by its Bluetooth address (the USB
// serial number tells it without a word to any brick) or by its name (every
// brick is looked at, and left alone when another program is using it).
#pragma once

#include "driver/nxt_driver.h"

#include <string>

struct NxtConnection;

// Opens the NXT `iterator` stands on into `connection`, once a look (no
// reset, refused while another program has claimed the brick) has shown
// that no other program holds it: taking over resets the brick, which would
// cut such a program off in the middle of its work. A brick another program
// holds is left alone, with kStatusInterfaceBusy in the status. Notes where
// the brick was found either way.
void TakeOverIfFree(nFANTOM100::iNXTIterator& iterator, NxtConnection* connection);

// OpenNXT's steps for the NXT `choice` names: true when it is open in
// `connection`. Otherwise the status is negative and, when NXTs were found
// but none or several of them fit, `cause` says so and names them.
[[nodiscard]] bool OpenChosenNXT(NxtConnection* connection, const std::string& choice);
