// The SIGINT handler.
#include "cli/interrupt.h"

#include "app/state.h"

#include <csignal>

namespace {

// Nothing else may happen here: the handler runs between any two
// instructions of the program.
void RequestInterrupt(int)
{
    g_interruptRequested = 1;
}

}  // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = RequestInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted, so a read or a sleep that the signal breaks into goes on.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}
