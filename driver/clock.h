// Time for the whole program. Every sleep goes through SleepMs, and the
// simulated brick reads the time from NowMs, so tests can switch to a virtual
// clock that advances by the amount slept without sleeping at all.
#pragma once

#include <cstdint>
#include <functional>

// The operating system's millisecond sleep, as the program uses it.
void SleepMs(unsigned milliseconds);

namespace nxtdriver {

// Milliseconds since the clock started (real) or the virtual time.
uint64_t NowMs();
// The same clock in microseconds, for timings of a few milliseconds; on the
// virtual clock it moves in whole milliseconds.
uint64_t NowUs();

// Switches to the virtual clock (time starts at 0) or back to real time.
void UseVirtualClock(bool enabled);
bool VirtualClockInUse();

// Moves the virtual clock forward without a sleep (a model of time the
// program spends elsewhere, such as a USB round trip). No effect in real time.
void AdvanceVirtualClock(unsigned milliseconds);

// Time the program spends waiting on something outside it that never
// answers (a USB transfer running into its timeout, a brick whose loop is
// held): the virtual clock moves on, or the thread waits in real time. It is
// no pause of the program's own, so the sleep observer does not see it.
void PassTimeMs(unsigned milliseconds);

// Called with every SleepMs, before it sleeps; tests count the pauses.
// Pass an empty function to remove it.
void SetSleepObserver(std::function<void(unsigned milliseconds)> observer);

}  // namespace nxtdriver
