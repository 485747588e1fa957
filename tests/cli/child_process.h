// Running a program as a child process for the command-line tests: its
// arguments, extra environment and working folder in; its exit code,
// standard output and standard error out. A child that outlives the safety
// limit is killed, so a hang fails the test instead of stalling the suite.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // 128 + signal when the child was killed by one
    std::string out;
    std::string err;
};

// Where the child's output goes, beyond the usual two pipes.
struct ChildSetup {
    // Standard error on a pseudo-terminal this many columns wide (0: a pipe).
    // It is read as `err`, with the terminal's CR LF line ends.
    int terminalColumns = 0;
    // Standard output on a pipe whose reader has already gone, as in
    // `program | true`: every write to it fails.
    bool outputReaderGone = false;
    // A child still running after this long is killed (exit code 137).
    int safetyLimitMs = 60000;
};

class ChildProcess {
public:
    // `environment` holds "NAME=value" entries added to this process's
    // environment, from which the NXT_* variables are removed first.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& workingFolder, const ChildSetup& setup = ChildSetup());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until standard error contains `text`; false when the child
    // ended first or the safety limit passed.
    bool WaitForError(const std::string& text);
    void Signal(int signalNumber);
    // The child's process id, to find its windows by; -1 when it could not
    // be started.
    int Pid() const { return pid_; }
    // Reads both streams to their end and waits for the child.
    ProcessResult Finish();

private:
    bool ReadSome(int timeoutMs);

    int pid_ = -1;
    int safetyLimitMs_;
    int outFd_ = -1;
    int errFd_ = -1;
    ProcessResult result_;
};

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const std::string& workingFolder, const ChildSetup& setup = ChildSetup());
