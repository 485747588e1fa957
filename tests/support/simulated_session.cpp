/*
 * Tears down the global session state, closing the connection while its simulation is still
 * installed.
 */
#include "tests/support/simulated_session.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/simulator.h"
#include "nxt/nxt_connection.h"

void EndSimulatedSession()
{
    if (g_nxtConnection != nullptr) {
        CloseNXT(g_nxtConnection);
        delete g_nxtConnection;
        // Lets a repeated call skip the close and delete.
        g_nxtConnection = nullptr;
    }
    g_nxtConnected = 0;
    nxtdriver::SetSleepObserver({});
    nxtdriver::RemoveSimulation();
    nxtdriver::UseVirtualClock(false);
}
