// A trivial I2C device for the driver tests: it acknowledges one address,
// answers reads with a fixed run of bytes and records every transaction.
#pragma once

#include "driver/sim_i2c.h"

#include <cstdint>
#include <vector>

struct RecordedTransaction {
    uint64_t nowMs;
    std::vector<uint8_t> tx;
    size_t rxLength;
};

class ScriptedDevice : public nxtdriver::SimI2CDevice {
public:
    explicit ScriptedDevice(uint8_t address = 0x02, std::vector<uint8_t> answer = {})
        : address_(address), answer_(std::move(answer))
    {
    }

    nxtdriver::SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        if (tx[0] != address_)
            return false;
        transactions.push_back({nowMs, std::vector<uint8_t>(tx, tx + txLength), rxLength});
        for (size_t i = 0; i < rxLength; ++i)
            rx[i] = i < answer_.size() ? answer_[i] : static_cast<uint8_t>(0xA0 + i);
        return true;
    }

    std::vector<RecordedTransaction> transactions;

private:
    uint8_t address_;
    std::vector<uint8_t> answer_;
};
