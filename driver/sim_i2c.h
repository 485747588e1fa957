// What the simulated brick's low-speed port sees of whatever is plugged into
// it: one I2C transaction at a time, as the brick's firmware runs it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nxtdriver {

class SimI2CDevice {
public:
    virtual ~SimI2CDevice() = default;
    // tx[0] is the 8-bit write address. When rxLength > 0 the brick then reads
    // rxLength bytes into rx (from address tx[0] + 1). Returns false when no
    // device acknowledged: the brick's channel then ends in its error state.
    // `nowMs` is the clock time at which the transaction is on the bus.
    virtual bool Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength,
                             uint8_t* rx, size_t rxLength) = 0;
};

}  // namespace nxtdriver
