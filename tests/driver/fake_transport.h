// A scripted Transport for the driver tests: it records every telegram
// written and answers each read with the next scripted reply or failure.
#pragma once

#include "driver/status_codes.h"
#include "driver/transport.h"

#include <cstring>
#include <deque>
#include <vector>

struct ScriptedRead {
    std::vector<uint8_t> bytes;  // the reply, when status is 0
    int status = 0;              // a negative status code instead of a reply
};

class FakeTransport : public nxtdriver::Transport {
public:
    // What the test sees after the transport has moved into a TelegramNXT.
    struct Log {
        std::vector<std::vector<uint8_t>> written;
        std::deque<ScriptedRead> reads;
        int readsDone = 0;
        int drains = 0;
        int writeStatus = 0;
    };

    explicit FakeTransport(Log& log) : log_(log) {}

    int Write(const uint8_t* telegram, size_t length) override
    {
        if (log_.writeStatus < 0)
            return log_.writeStatus;
        log_.written.emplace_back(telegram, telegram + length);
        return 0;
    }

    int Read(uint8_t* buffer, size_t capacity, unsigned) override
    {
        ++log_.readsDone;
        if (log_.reads.empty())
            return nxtdriver::kStatusTimeout;
        ScriptedRead next = log_.reads.front();
        log_.reads.pop_front();
        if (next.status < 0)
            return next.status;
        if (next.bytes.size() > capacity)
            return nxtdriver::kStatusIoError;
        std::memcpy(buffer, next.bytes.data(), next.bytes.size());
        return static_cast<int>(next.bytes.size());
    }

    void Drain() override { ++log_.drains; }

private:
    Log& log_;
};
