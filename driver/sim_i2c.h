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

    // False when nobody acknowledged the address: the brick makes its next
    // attempt, up to its limit, then ends in its error state. A data byte
    // the device does not acknowledge after an acknowledged address has no
    // field here: the brick never looks at those.
    bool acknowledged;
    // Reads only: how long the device held the clock low before read byte
    // number clockHoldByte (from 0). The brick's slack is larger before the
    // first byte than between later ones.
    unsigned clockHoldMicroseconds = 0;
    unsigned clockHoldByte = 0;
    // Reads only: the device sent its bytes, but they never reached the
    // brick whole (the read ends in the error state; the device does not
    // know).
    bool replyLost = false;
    // The device goes on holding the clock low after the transaction, until
    // this time (0: it lets go at once). A transaction that starts before
    // then finds the bus held.
    uint64_t busHeldUntilMs = 0;
};

class SimI2CDevice {
public:
    virtual ~SimI2CDevice() = default;
    // tx[0] is the 8-bit write address. When rxLength > 0 the brick then reads
    // rxLength bytes into rx (from address tx[0] + 1). The brick calls it
    // again for each attempt after a NACK, with the bytes that attempt
    // carries (not always the first attempt's: see SimBrick).
    // `nowMs` is the clock time at which the transaction is on the bus.
    virtual SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                                     uint8_t* rx, size_t rxLength) = 0;
    // The device lost its power and got it back at `nowMs` (the brick was
    // switched off and on again).
    virtual void PowerUp(uint64_t nowMs) { (void)nowMs; }
};

}  // namespace nxtdriver
