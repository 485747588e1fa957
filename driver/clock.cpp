#include "driver/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point g_clockStart = SteadyClock::now();
std::atomic<bool> g_virtualClock{false};
// Read by the emulated brick's thread as well, hence atomic.
std::atomic<uint64_t> g_virtualNowMs{0};
std::function<void(unsigned)> g_sleepObserver;

}  // namespace

void SleepMs(unsigned milliseconds)
{
    if (g_sleepObserver)
        g_sleepObserver(milliseconds);
    if (g_virtualClock)
        g_virtualNowMs += milliseconds;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace nxtdriver {

uint64_t NowMs()
{
    if (g_virtualClock)
        return g_virtualNowMs;
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - g_clockStart).count();
}

uint64_t NowUs()
{
    if (g_virtualClock)
        return g_virtualNowMs * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - g_clockStart).count();
}

void UseVirtualClock(bool enabled)
{
    g_virtualNowMs = 0;
    g_virtualClock = enabled;
}

bool VirtualClockInUse()
{
    return g_virtualClock;
}

void AdvanceVirtualClock(unsigned milliseconds)
{
    if (g_virtualClock)
        g_virtualNowMs += milliseconds;
}

void PassTimeMs(unsigned milliseconds)
{
    if (g_virtualClock)
        g_virtualNowMs += milliseconds;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepObserver(std::function<void(unsigned)> observer)
{
    g_sleepObserver = std::move(observer);
}

}  // namespace nxtdriver
