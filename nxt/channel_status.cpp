// The words for each status byte of the low-speed channel.
#include "nxt/channel_status.h"

#include <cstdio>

namespace {

// The kChannel names stand for reply codes of driver/telegram.h, so both kinds share one switch
// and must keep distinct values. A code without a case reaches the return at the end.
const char* Meaning(uint8_t status)
{
    switch (status) {
    case kChannelIdle: return "all well: the port took the command, or its last transaction was done";
    case kChannelPending: return "a transaction was still under way";
    case kChannelBusError: return "the bus transaction failed: no device answered, or it held the clock";
    case kChannelNotReady: return "the port was not ready";
    case nxtdriver::kReplyStatusInvalidSize: return "the transaction was refused: more than 16 bytes";
    case nxtdriver::kReplyStatusIllegalValue: return "the brick refused the port number";
    case nxtdriver::kReplyStatusUnknownCommand: return "the brick does not know the command";
    }
    return "a status this program does not know";
}

}  // namespace

std::string ChannelStatusLine(uint8_t status)
{
    // "0xE0: " takes six characters and the terminating zero, so eight are enough for any byte.
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X: ", static_cast<unsigned>(status));
    // One side must be a std::string, since two char pointers cannot be added.
    return code + std::string(Meaning(status));
}
