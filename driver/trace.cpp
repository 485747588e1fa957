// The telegram trace file.
#include "driver/trace.h"

#include "driver/clock.h"
#include "driver/status_codes.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace nxtdriver {

namespace {

// The trace is written from the GUI thread and from the emulated USB brick's
// thread alike, so the file is touched only under this lock.
std::mutex g_traceMutex;
FILE* g_traceFile = nullptr;
bool g_traceChosen = false;

void OpenFromEnvironmentOnce()
{
    if (g_traceChosen)
        return;
    g_traceChosen = true;
    const char* path = std::getenv("NXT_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    g_traceFile = std::fopen(path, "w");
    if (g_traceFile == nullptr)
        std::fprintf(stderr, "NXT_TRACE: cannot write the trace file %s\n", path);
}

void WriteLine(const char* direction, const uint8_t* bytes, size_t length, const char* note)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    OpenFromEnvironmentOnce();
    if (g_traceFile == nullptr)
        return;
    std::fprintf(g_traceFile, "%llu %s", static_cast<unsigned long long>(NowMs()), direction);
    for (size_t i = 0; i < length; ++i)
        std::fprintf(g_traceFile, " %02X", bytes[i]);
    if (note != nullptr)
        std::fprintf(g_traceFile, " -- %s", note);
    std::fputc('\n', g_traceFile);
    // Flushed line by line so the trace survives a crash or a killed run.
    std::fflush(g_traceFile);
}

}  // namespace

void TraceTelegram(bool toBrick, const uint8_t* bytes, size_t length)
{
    WriteLine(toBrick ? "out" : "in", bytes, length, nullptr);
}

void TraceReadFailure(int status)
{
    WriteLine("in", nullptr, 0, StatusText(status));
}

void SetTraceFile(const char* path)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_traceFile != nullptr)
        std::fclose(g_traceFile);
    g_traceFile = nullptr;
    g_traceChosen = true;
    if (path != nullptr)
        g_traceFile = std::fopen(path, "w");
}

}  // namespace nxtdriver
