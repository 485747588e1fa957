// Times opening, reading and preparing a hex file of 6000 records, the most a
// file may hold, and loading the same file with the intelhex library of
// Python in the same run for comparison.
//
//   bench_hex [file.hex]
//
// Exits 1 when a run goes wrong or the figures miss their targets: under
// 5 ms per file, and at least 20 times faster than the library's load.
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

constexpr int kRuns = 500;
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

// Seconds per load of `path` by intelhex, timed with timeit inside Python so
// that the interpreter's start is not counted; negative when it cannot run.
double IntelHexSecondsPerLoad(const char* path)
{
    static const char kScript[] =
        "import sys, timeit\n"
        "from intelhex import IntelHex\n"
        "path = sys.argv[1]\n"
        "runs = 20\n"
        "print(timeit.timeit(lambda: IntelHex(path), number=runs) / runs)\n";

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    // The path goes in as an argument, never as part of the script.
    char python[] = "/usr/bin/python3";
    char dashC[] = "-c";
    std::string script = kScript;
    std::string file = path;
    char* argv[] = {python, dashC, script.data(), file.data(), nullptr};
    pid_t child;
    const int spawned = posix_spawn(&child, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return -1;
    }

    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
        return -1;
    return std::strtod(output.c_str(), nullptr);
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

    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        if (!OpenReadAndPrepare(path)) {
            std::fprintf(stderr, "bench_hex: run %d failed\n", run + 1);
            return 1;
        }
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const double oursMs = elapsed.count() / kRuns;
    std::printf("open, read and prepare: %.3f ms per file (%d runs)\n", oursMs, kRuns);

    const double theirsSeconds = IntelHexSecondsPerLoad(path);
    if (theirsSeconds <= 0) {
        std::fprintf(stderr, "bench_hex: /usr/bin/python3 with intelhex could not load the file\n");
        return 1;
    }
    const double theirsMs = theirsSeconds * 1000.0;
    const double ratio = theirsMs / oursMs;
    std::printf("intelhex IntelHex(file): %.3f ms per file (timeit, 20 runs)\n", theirsMs);
    std::printf("ratio: %.1f times faster\n", ratio);

    const bool met = oursMs < kTargetMs && ratio >= kTargetRatio;
    std::printf("targets (under %.0f ms, at least %.0f times faster): %s\n", kTargetMs, kTargetRatio,
                met ? "met" : "missed");
    return met ? 0 : 1;
}
