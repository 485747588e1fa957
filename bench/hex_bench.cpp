// Times opening, reading and preparing a hex file of 6000 records, the most a
// file may hold, against loading the same file with the intelhex library of
// Python, in turns within one run.
//
//   bench_hex [file.hex]
//
// One Python process stays up for the whole run and loads the file when
// asked, timed with timeit inside Python so that the interpreter's start is
// not counted. Each round times a batch of ours, then a batch of the
// library's, so that both meet the machine in the same state; the figures
// are the minimum and the median over the rounds, and the ratio is taken
// from the medians (and, beside it, from the minimums).
//
// Exits 1 when a run goes wrong, Python or the library cannot load the file,
// or ours takes 5 ms or more per file. The ratio's target (at least 20 times
// faster) is reported but does not decide the exit code: the library's
// figure moves with the machine's load and Python's own caches, which this
// program cannot control.
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 21;
constexpr int kOurRunsPerRound = 25;
constexpr int kTheirRunsPerRound = 3;
constexpr double kTargetMs = 5.0;
constexpr double kTargetRatio = 20.0;

// A boot area of 8 rows at the top of a 16 KiB program memory, and a jump
// into it at address 0.
const uint8_t kBootStart[2] = {0x3F, 0x80};
const uint8_t kBootLines = 8;
const uint8_t kStartBytes[8] = {0x1F, 0x30, 0x8A, 0x00, 0xC0, 0x2F, 0x00, 0x00};

// What the Open command does with a file, short of the dialog.
bool OpenReadAndPrepare(const char* path)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    const bool read = ReadHexFile(file);
    std::fclose(file);
    return read && PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, kBootStart, kBootLines,
                                        kStartBytes);
}

// A Python process that loads the file with intelhex when asked: a line
// with a number of loads in, the seconds per load out.
class IntelHexLoader {
public:
    explicit IntelHexLoader(const char* path)
    {
        static const char kScript[] =
            "import sys, timeit\n"
            "from intelhex import IntelHex\n"
            "path = sys.argv[1]\n"
            "for line in sys.stdin:\n"
            "    runs = int(line)\n"
            "    print(timeit.timeit(lambda: IntelHex(path), number=runs) / runs, flush=True)\n";

        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0)
            return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        for (int end : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            posix_spawn_file_actions_addclose(&actions, end);

        // The path goes in as an argument, never as part of the script.
        char python[] = "/usr/bin/python3";
        char dashC[] = "-c";
        std::string script = kScript;
        std::string file = path;
        char* argv[] = {python, dashC, script.data(), file.data(), nullptr};
        const bool spawned = posix_spawn(&child_, python, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (!spawned) {
            close(toChild[1]);
            close(fromChild[0]);
            child_ = -1;
            return;
        }
        requests_ = fdopen(toChild[1], "w");
        answers_ = fdopen(fromChild[0], "r");
    }

    ~IntelHexLoader()
    {
        // End of input ends the script's loop.
        if (requests_)
            std::fclose(requests_);
        if (answers_)
            std::fclose(answers_);
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }

    // Milliseconds per load over `runs` loads; negative when the library
    // could not load the file or the process has gone.
    double MsPerLoad(int runs)
    {
        if (!requests_ || !answers_)
            return -1;
        if (std::fprintf(requests_, "%d\n", runs) < 0 || std::fflush(requests_) != 0)
            return -1;
        char answer[64];
        if (std::fgets(answer, sizeof answer, answers_) == nullptr)
            return -1;
        return std::strtod(answer, nullptr) * 1000.0;
    }

private:
    pid_t child_ = -1;
    FILE* requests_ = nullptr;
    FILE* answers_ = nullptr;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Min(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : QB_BENCH_HEX_FILE;
    g_hexFileName = path;

    if (!OpenReadAndPrepare(path)) {
        std::fprintf(stderr, "bench_hex: %s could not be read and prepared\n", path);
        return 1;
    }
    std::printf("file: %s\n", path);
    std::printf("records read: %d, prepared: %d, program checksum: 0x%04x\n", g_hexFileRecordCount,
                g_firmwareImage.recordCount, g_firmwareImage.programChecksum);

    // A Python that has ended (no intelhex) is reported, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    IntelHexLoader theirs(path);
    std::vector<double> oursMs;
    std::vector<double> theirsMs;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int run = 0; run < kOurRunsPerRound; ++run) {
            if (!OpenReadAndPrepare(path)) {
                std::fprintf(stderr, "bench_hex: round %d failed\n", round + 1);
                return 1;
            }
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        oursMs.push_back(elapsed.count() / kOurRunsPerRound);

        const double load = theirs.MsPerLoad(kTheirRunsPerRound);
        if (load <= 0) {
            std::fprintf(stderr, "bench_hex: /usr/bin/python3 with intelhex could not load the file\n");
            return 1;
        }
        theirsMs.push_back(load);
    }

    const double ratio = Median(theirsMs) / Median(oursMs);
    std::printf("%d rounds, each %d runs of ours, then %d loads by intelhex:\n", kRounds, kOurRunsPerRound,
                kTheirRunsPerRound);
    std::printf("  open, read and prepare:   min %7.3f ms, median %7.3f ms per file\n", Min(oursMs), Median(oursMs));
    std::printf("  intelhex IntelHex(file):  min %7.3f ms, median %7.3f ms per file\n", Min(theirsMs),
                Median(theirsMs));
    std::printf("  ratio: %.1f times faster (of the minimums: %.1f)\n", ratio, Min(theirsMs) / Min(oursMs));

    const bool fastEnough = Median(oursMs) < kTargetMs;
    std::printf("targets: under %.0f ms per file: %s; at least %.0f times faster: %s\n", kTargetMs,
                fastEnough ? "met" : "missed", kTargetRatio, ratio >= kTargetRatio ? "met" : "missed");
    return fastEnough ? 0 : 1;
}
