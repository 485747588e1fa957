// Status codes of the driver layer. Negative codes are failures, one per
// cause, so a user can tell "no NXT" from "no permission".
#pragma once

namespace nxtdriver {

enum StatusCode : int {
    kStatusSuccess = 0,
    kStatusNoNxt = -1,              // no NXT found on USB
    kStatusUsbInitFailed = -2,      // libusb could not start
    kStatusPermissionDenied = -3,   // the device file may not be opened
    kStatusOpenFailed = -4,         // opening failed for another reason
    kStatusInterfaceBusy = -5,      // another program holds the brick
    kStatusTimeout = -6,            // no reply in time
    kStatusShortReply = -7,         // a reply shorter than its command's layout
    kStatusBadReply = -8,           // a reply that does not echo the command
    kStatusDeviceGone = -9,         // the brick was unplugged
    kStatusIoError = -10,           // any other transfer failure
    kStatusBadArgument = -11,       // a command the driver refuses to send
    kStatusBadScenario = -12,       // NXT_SIMULATOR names an unreadable scenario
    kStatusCommandFailed = -13,     // the brick answered a system command with an error status
};

// A short text for a status code, for messages and the trace.
const char* StatusText(int code);

}  // namespace nxtdriver
