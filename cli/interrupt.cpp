// The handler of the signals that ask the program to stop.
#include "cli/interrupt.h"

#include "app/state.h"

#include <csignal>

namespace {

// Nothing else may happen here: the handler runs between any two
// instructions of the program. The first signal is the one reported.
void RequestInterrupt(int signalNumber)
{
    if (g_interruptRequested == 0)
        g_interruptRequested = signalNumber;
}

}  // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = RequestInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted, so a read or a sleep that the signal breaks into goes on.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

int InterruptedExitCode()
{
    return 128 + g_interruptRequested;
}

const char* InterruptName()
{
    switch (g_interruptRequested) {
    case SIGINT:
        return "SIGINT (Ctrl-C)";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}
