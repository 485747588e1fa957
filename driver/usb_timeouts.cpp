// The one override of the USB timeouts.
#include "driver/usb_timeouts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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

// Says on standard error that `text` is not used, once for each value the
// variable takes: the backend choice reads it at every search, and a batch
// run would otherwise repeat the line for every device. Bytes that are not
// printable are written as \xHH, so the text cannot act on the terminal.
void ReportIgnored(const char* text)
{
    static std::mutex reportedMutex;
    static bool anyReported = false;
    static std::string reported;
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (anyReported && reported == text)
        return;
    anyReported = true;
    reported = text;
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char code = static_cast<unsigned char>(*c);
        if (code < 0x20 || code == 0x7F || code == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            shown += escaped;
        } else {
            shown += *c;
        }
    }
    std::fprintf(stderr,
                 "NXT_USB_TIMEOUT_MS: \"%s\" is not a whole number of milliseconds from 1 to 60000; "
                 "the default timeouts are used\n",
                 shown.c_str());
}

}  // namespace

UsbTimeouts UsbTimeoutsFromEnvironment()
{
    UsbTimeouts timeouts;
    const char* text = std::getenv("NXT_USB_TIMEOUT_MS");
    unsigned override = ParseTimeout(text);
    if (override == 0 && text != nullptr)
        ReportIgnored(text);
    if (override != 0) {
        timeouts.writeMs = override;
        timeouts.replyMs = override;
        timeouts.drainMs = std::min(timeouts.drainMs, override);
    }
    return timeouts;
}

}  // namespace nxtdriver
