// Ends what a test against the simulated brick started: the NXT connection
// (handed back and discarded), the installed simulation, the sleep observer
// and the virtual clock, so the next test starts with no brick and real time.
#pragma once

void EndSimulatedSession();
