/*
 * Maps a status number to a fixed English phrase with one switch that keeps no state. It returns
 * string literals, so a caller may hold the pointer for the whole run and must not free it.
 */
#include "driver/status_codes.h"

namespace nxtdriver {

const char* StatusText(int code)
{
    switch (code) {
    case kStatusSuccess: return "success";
    case kStatusNoNxt: return "no NXT found on USB";
    case kStatusUsbInitFailed: return "USB could not be initialised";
    case kStatusPermissionDenied: return "no permission to open the NXT (is the udev rule installed?)";
    case kStatusOpenFailed: return "the NXT could not be opened";
    case kStatusInterfaceBusy: return "the NXT is in use by another program";
    case kStatusTimeout: return "the NXT did not answer in time";
    case kStatusShortReply: return "the NXT sent a short reply";
    case kStatusBadReply: return "the NXT sent a reply to another command";
    case kStatusDeviceGone: return "the NXT was disconnected";
    case kStatusIoError: return "USB transfer failed";
    case kStatusBadArgument: return "command too long for a telegram";
    case kStatusBadScenario: return "the simulator scenario could not be read";
    case kStatusCommandFailed: return "the NXT refused the command";
    }
    // Numbers outside the enumeration still get a text, split by sign because failures are
    // negative: -14 gives "unknown failure", 7 gives "unknown status".
    return code < 0 ? "unknown failure" : "unknown status";
}

}  // namespace nxtdriver
