// Timings of the link to the brick and of port 1's low-speed channel, each
// measured a number of times, for the diagnosis a user sends back. The port
// is polled every 1 ms. Nothing here writes a byte to a device: the bus
// writes carry the address alone, and the reads name no register.
//
// Every measurement stops as soon as the brick is lost (BrickLost): the
// tries it did not make are not counted.
#pragma once

#include <cstdint>
#include <vector>

struct NxtConnection;

// The sleep between two polls of a measurement; each poll costs one USB
// round trip on top.
constexpr unsigned kMeasurePollSleepMs = 1;

// How one try ended.
enum class TryEnd {
    Measured,   // the awaited state came, and its time was taken
    Refused,    // the brick refused the LSWRITE (its status is counted on the connection)
    BusError,   // the channel ended in its error state (0xDD)
    NotReady,   // the port answered 0xE0 while the transaction should have run
    NeverDone,  // still under way after the polls allowed
    NoReply,    // the brick did not answer a command of the try
};
constexpr int kTryEnds = 6;

struct TimingSeries {
    int tries = 0;                     // tries made
    int ends[kTryEnds] = {};           // how they ended, by TryEnd
    std::vector<double> milliseconds;  // the times of the measured ones, in order
};

struct TimingSummary {
    double min = 0;
    double median = 0;  // of an even count, the mean of the middle two
    double max = 0;
};
// `milliseconds` must not be empty.
TimingSummary Summarize(const std::vector<double>& milliseconds);

// GETBATTERYLEVEL, a direct command with a reply, timed from before its
// telegram goes out until its reply is in. `millivolts` receives the last
// battery level read, and stays as it was when no reply came.
TimingSeries MeasureRoundTrips(NxtConnection* connection, int tries, int32_t& millivolts);

// What the set-up of port 1 found.
struct PortSetUp {
    bool ready = false;              // the port took commands within the polls allowed
    std::vector<uint8_t> ringBytes;  // what waited in its receive ring, read out and so discarded
};
// Sets port 1 to LOWSPEED_9V as every device command does, waits until it
// no longer answers 0xE0, and empties its receive ring.
PortSetUp SetUpPort1(NxtConnection* connection);

// How long port 1 answers 0xE0 after SETINPUTMODE has changed its type:
// from the telegram's return to the first poll that no longer sees 0xE0.
// The tries switch between LOWSPEED and LOWSPEED_9V, starting with the
// first, so an even number of them leaves the port at LOWSPEED_9V. (The
// battery voltage on pin 1 is off during the LOWSPEED tries.)
TimingSeries MeasureInvalidWindows(NxtConnection* connection, int tries);

// How long an LSWRITE of the address byte alone, nothing read, keeps the
// channel busy: from its reply to the first poll that sees the channel idle.
TimingSeries MeasureWriteBusy(NxtConnection* connection, uint8_t address, int tries);

// How long a read of one byte from `address` (the address alone, then one
// byte read) takes from its LSWRITE's reply to the first poll that shows
// the byte ready. Each byte is collected with LSREAD.
TimingSeries MeasureReadTimes(NxtConnection* connection, uint8_t address, int tries);
