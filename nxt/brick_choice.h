// Opening the one NXT of several that the command line chose: by its
// Bluetooth address (the USB serial number tells it without a word to any
// brick) or by its name (every brick is looked at, and left alone when
// another program is using it).
#pragma once

#include <string>

struct NxtConnection;

// OpenNXT's steps for the NXT `choice` names: true when it is open in
// `connection`. Otherwise the status is negative and, when NXTs were found
// but none or several of them fit, `cause` says so and names them.
bool OpenChosenNXT(NxtConnection* connection, const std::string& choice);
