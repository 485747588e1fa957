// The telegram trace: when NXT_TRACE names a file, every telegram to and from
// the brick goes there, one line each, as it happens:
//   <milliseconds since start> out|in <bytes in hex>
// A read that brings no telegram is written as "in" followed by its cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nxtdriver {

// Both write nothing unless a trace file is open. The file named by
// NXT_TRACE is opened at the first call and kept open for the run.
void TraceTelegram(bool toBrick, const uint8_t* bytes, size_t length);
void TraceReadFailure(int status);

// Sends the trace to `path` from now on (replacing the file), or stops it
// when `path` is null; NXT_TRACE is then no longer looked at. For tests and
// for programs that take the trace file from elsewhere.
void SetTraceFile(const char* path);

// The file NXT_TRACE names; empty when it is unset or empty.
std::string TraceFileFromEnvironment();

// Whether the trace file could not be opened, or a write to it failed,
// since SetTraceFile chose it: the trace is then not whole.
bool TraceFailed();

}  // namespace nxtdriver
