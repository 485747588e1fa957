// The telegram trace file.
#include "driver/trace.h"

#include "driver/clock.h"
#include "driver/status_codes.h"
#include "files/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace nxtdriver {

namespace {

// The trace is written from the GUI thread and from the emulated USB brick's
// thread alike, so the file is touched only under this lock.
std::mutex g_traceMutex;
FILE* g_traceFile = nullptr;
std::string g_tracePath;
bool g_traceChosen = false;
bool g_traceFailed = false;

// Opens the trace file, which must be a regular file (new or replaced): a
// named pipe would hold the program until someone read it.
void OpenTraceFile(const char* path)
{
    std::string refusal;
    g_traceFile = OpenRegularFileToWrite(path, refusal);
    g_tracePath = path;
    g_traceFailed = g_traceFile == nullptr;
    if (g_traceFile == nullptr)
        std::fprintf(stderr, "NXT_TRACE: cannot write the trace file %s: %s\n", path,
                     refusal.empty() ? std::strerror(errno) : refusal.c_str());
}

void OpenFromEnvironmentOnce()
{
    if (g_traceChosen)
        return;
    g_traceChosen = true;
    const std::string path = TraceFileFromEnvironment();
    if (path.empty())
        return;
    OpenTraceFile(path.c_str());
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
    if (std::fflush(g_traceFile) == 0 && std::ferror(g_traceFile) == 0)
        return;
    // A full disk, say. Said once, and the trace ends here: one with a gap
    // in it would mislead whoever reads it.
    std::fprintf(stderr, "NXT_TRACE: writing the trace file %s failed: %s; the trace ends here\n",
                 g_tracePath.c_str(), std::strerror(errno));
    std::fclose(g_traceFile);
    g_traceFile = nullptr;
    g_traceFailed = true;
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
    g_traceFailed = false;
    if (path != nullptr)
        OpenTraceFile(path);
}

std::string TraceFileFromEnvironment()
{
    const char* path = std::getenv("NXT_TRACE");
    return path != nullptr ? path : std::string();
}

bool TraceFailed()
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_traceFailed;
}

}  // namespace nxtdriver
