// The trace file: one line per telegram each way, with the time.
#include "driver/trace.h"

#include "driver/clock.h"
#include "driver/status_codes.h"
#include "driver/telegram_nxt.h"
#include "tests/driver/fake_transport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace nxtdriver;

namespace {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Trace, EveryTelegramToAndFromTheBrickIsALine)
{
    const std::string path = ::testing::TempDir() + "telegrams.trace";
    UseVirtualClock(true);
    SetTraceFile(path.c_str());

    FakeTransport::Log log;
    log.reads.push_back({{0x02, 0x0B, 0x00, 0x28, 0x23}, 0});
    log.reads.push_back({{}, kStatusTimeout});
    TelegramNXT nxt(std::make_unique<FakeTransport>(log));
    nFANTOM100::tStatus status;
    uint8_t reply[4];
    const uint8_t battery[] = {0x0B};
    nxt.sendDirectCommand(true, battery, 1, reply, sizeof reply, status);
    AdvanceVirtualClock(12);
    const uint8_t mode[] = {0x05, 0x00, 0x0B, 0x00};
    nxt.sendDirectCommand(false, mode, 4, nullptr, 0, status);
    const uint8_t poll[] = {0x0E, 0x00};
    nxt.sendDirectCommand(true, poll, 2, reply, 3, status);

    // Read while the trace is still open: each line is flushed at once.
    const std::vector<std::string> lines = Lines(path);
    SetTraceFile(nullptr);
    UseVirtualClock(false);
    std::remove(path.c_str());

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0 out 00 0B",
                         "0 in 02 0B 00 28 23",
                         "12 out 80 05 00 0B 00",
                         "12 out 00 0E 00",
                         "12 in -- the NXT did not answer in time",
                     }));
}
