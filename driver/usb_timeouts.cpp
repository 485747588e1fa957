// The one override of the USB timeouts.
#include "driver/usb_timeouts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nxtdriver {

namespace {

// A whole number of milliseconds from 1 to 60000, or 0 when `text` is not one.
unsigned ParseTimeout(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    for (const char* digit = text; *digit != '\0'; ++digit)
        if (*digit < '0' || *digit > '9')
            return 0;
    if (std::strlen(text) > 5)
        return 0;
    unsigned long value = std::strtoul(text, nullptr, 10);
    return value >= 1 && value <= 60000 ? static_cast<unsigned>(value) : 0;
}

}  // namespace

UsbTimeouts UsbTimeoutsFromEnvironment()
{
    UsbTimeouts timeouts;
    unsigned override = ParseTimeout(std::getenv("NXT_USB_TIMEOUT_MS"));
    if (override != 0) {
        timeouts.writeMs = override;
        timeouts.replyMs = override;
        timeouts.drainMs = std::min(timeouts.drainMs, override);
    }
    return timeouts;
}

}  // namespace nxtdriver
