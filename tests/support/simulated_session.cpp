/*
 * Takes a simulated session down in order: the connection goes while the simulation is still
 * installed, the virtual clock last.
 */
#include "tests/support/simulated_session.h"

#include "app/state.h"
#include "driver/clock.h"
#include "driver/simulator.h"
#include "nxt/connect_sequence.h"

void EndSimulatedSession()
{
    DropNxtConnection();
    nxtdriver::SetSleepObserver({});
    nxtdriver::RemoveSimulation();
    nxtdriver::UseVirtualClock(false);
}
