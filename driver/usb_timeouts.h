// The timeouts of the USB link to the brick, owned here for all who use
// them: the USB backend waits them out, the telegram codec hands the reply
// timeout to every read, and the simulated brick charges them for a
// telegram it leaves unanswered.
#pragma once

namespace nxtdriver {

struct UsbTimeouts {
    unsigned writeMs = 1000;  // one OUT transfer
    // One IN transfer that waits for a reply. The brick answers in the same
    // 1 ms loop that read the telegram, so a second means the reply is not
    // coming.
    unsigned replyMs = 1000;
    unsigned drainMs = 10;  // each short read that empties the IN endpoint
};

// The defaults, with NXT_USB_TIMEOUT_MS (a whole number of milliseconds,
// 1 to 60000) replacing the write and reply timeouts and capping the drain
// reads. Tests use it because a pending read under emulation costs as much
// CPU as it waits. The backend choice reads it each time it looks for a
// brick, and nothing else does. A value that is set but not valid (empty
// included) is said on standard error, once for each such value, and the
// defaults are used.
UsbTimeouts UsbTimeoutsFromEnvironment();

}  // namespace nxtdriver
