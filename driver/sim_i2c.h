// What the simulated brick's low-speed port sees of whatever is plugged into
// it: one I2C transaction at a time, as the brick's firmware runs it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nxtdriver {

// How one transaction went on the wire, as the device saw it.
struct SimBusResult {
    // A bare true or false: acknowledged or not, nothing else to tell.
    SimBusResult(bool ack = false) : acknowledged(ack) {}

    // False when nobody acknowledged the address: the brick sends the whole
    // transaction again, up to its limit, then ends in its error state.
    bool acknowledged;
    // Reads only: how long the device held the clock low after the read
    // address before its first data bit. The brick tolerates only a little.
    unsigned clockHoldMicroseconds = 0;
    // Reads only: the device sent its bytes, but they never reached the
    // brick whole (the read ends in the error state; the device does not
    // know).
    bool replyLost = false;
};

class SimI2CDevice {
public:
    virtual ~SimI2CDevice() = default;
    // tx[0] is the 8-bit write address. When rxLength > 0 the brick then reads
    // rxLength bytes into rx (from address tx[0] + 1). The brick calls it
    // again for each attempt after a NACK.
    // `nowMs` is the clock time at which the transaction is on the bus.
    virtual SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                                     uint8_t* rx, size_t rxLength) = 0;
};

}  // namespace nxtdriver
