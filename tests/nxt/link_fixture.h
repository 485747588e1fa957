// A connection in g_nxtConnection whose iNXT is a FakeNxt, on the virtual
// clock, with every sleep written into the fake's trace.
#pragma once

#include "app/state.h"
#include "driver/clock.h"
#include "nxt/nxt_connection.h"
#include "tests/nxt/fake_nxt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxtdriver::UseVirtualClock(true);
        nxtdriver::SetSleepObserver([this](unsigned ms) { fake.trace.push_back("sleep " + std::to_string(ms)); });
        std::fill(std::begin(g_lsReadReply), std::end(g_lsReadReply), 0x01);
        g_bootloaderAddress = 0xFC;
        g_nxtConnection = new NxtConnection();
        g_nxtConnection->nxt = &fake;
    }

    void TearDown() override
    {
        nxtdriver::SetSleepObserver({});
        nxtdriver::UseVirtualClock(false);
        delete g_nxtConnection;
        g_nxtConnection = nullptr;
    }

    // The trace entries that start with `prefix`, such as "cmd 0F".
    std::vector<std::string> TraceOf(const std::string& prefix) const
    {
        std::vector<std::string> entries;
        for (const std::string& entry : fake.trace)
            if (entry.rfind(prefix, 0) == 0)
                entries.push_back(entry);
        return entries;
    }

    FakeNxt fake;
};

// `count` copies of a sequence of trace entries, for the polling loops.
inline std::vector<std::string> Repeat(int count, const std::vector<std::string>& entries)
{
    std::vector<std::string> repeated;
    for (int i = 0; i < count; ++i)
        repeated.insert(repeated.end(), entries.begin(), entries.end());
    return repeated;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The opcodes the scripted replies are keyed by.
constexpr uint8_t kLsGetStatus = nxtdriver::kOpLsGetStatus;
constexpr uint8_t kLsWrite = nxtdriver::kOpLsWrite;
constexpr uint8_t kLsRead = nxtdriver::kOpLsRead;
inline const std::string kPoll = "cmd 0E 00 reply 3";
inline const std::string kRead = "cmd 10 00 reply 19";
