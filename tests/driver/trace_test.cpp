// The trace file: one line per telegram each way, with the time.
#include "driver/trace.h"

#include "driver/clock.h"
#include "driver/status_codes.h"
#include "driver/telegram_nxt.h"
#include "tests/driver/fake_transport.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
    const TemporaryFolder folder;
    const std::string path = folder.PathOf("telegrams.trace");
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

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0 out 00 0B",
                         "0 in 02 0B 00 28 23",
                         "12 out 80 05 00 0B 00",
                         "12 out 00 0E 00",
                         "12 in -- the NXT did not answer in time",
                     }));
}

// A trace file that fills up (here: the file-size limit, as a full disk
// would) is reported once on stderr, and the trace ends there.
TEST(Trace, AFailedWriteIsReportedOnce)
{
    const TemporaryFolder folder;
    const std::string path = folder.PathOf("full.trace");
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Room for the captured message too: gtest captures into a file.
    const rlimit small = {256, limit.rlim_max};
    // The write then fails with EFBIG instead of the signal ending the run.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);

    ::testing::internal::CaptureStderr();
    SetTraceFile(path.c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const uint8_t telegram[] = {0x00, 0x0B};
    for (int i = 0; i < 40; ++i)
        TraceTelegram(true, telegram, sizeof telegram);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    TraceTelegram(true, telegram, sizeof telegram);
    SetTraceFile(nullptr);
    const std::string message = ::testing::internal::GetCapturedStderr();
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(message, "NXT_TRACE: writing the trace file " + path + " failed: File too large; the trace ends here\n");
    // What was written before the failure stays; nothing comes after it.
    const std::vector<std::string> lines = Lines(path);
    EXPECT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 40u);
}

// Not a regular file: refused at once, the program runs on untraced.
TEST(Trace, OnlyARegularFileIsTraceFile)
{
    const TemporaryFolder folder;
    const std::string pipe = folder.PathOf("trace.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, std::string("/dev/zero"), folder.Path()}) {
        ::testing::internal::CaptureStderr();
        alarm(1);
        SetTraceFile(path.c_str());
        alarm(0);
        const uint8_t telegram[] = {0x00, 0x0B};
        TraceTelegram(true, telegram, sizeof telegram);
        SetTraceFile(nullptr);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("NXT_TRACE: cannot write the trace file " + path + ": is a ", 0), 0u) << message;
        EXPECT_NE(message.find(", not a regular file\n"), std::string::npos) << message;
    }
}
