// fork and exec with both output streams on pipes, read with poll.
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// Starts a program with fork and exec and gathers what it writes until it ends. The constructor
// leaves the parent one descriptor per output stream; ReadSome moves arriving bytes into result_
// and sets a descriptor to -1 at its end. WaitForError and Finish both loop on ReadSome, so output
// read while waiting for a text is still in the final result. Finish, or else the destructor,
// reaps the child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& workingFolder, const ChildSetup& setup)
    : safetyLimitMs_(setup.safetyLimitMs)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0)
        return;
    if (setup.terminalColumns > 0) {
        winsize size = {};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(setup.terminalColumns);
        // The terminal side is read like a pipe: [0] here, [1] in the child.
        if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, &size) != 0)
            return;
    } else if (pipe(errPipe) != 0) {
        return;
    }
    // Closed before the fork, so that neither process holds a read end; outFd_ then becomes -1 and
    // ReadSome skips it.
    if (setup.outputReaderGone) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (outPipe[0] >= 0)
            close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        for (const char* name : {"NXT_SIMULATOR", "NXT_TRACE", "NXT_SIM_MEMORY"})
            unsetenv(name);
        // putenv keeps the pointer it is given, hence the copy. Coming after the removals, an
        // entry can set an NXT_ variable anew.
        for (const std::string& entry : environment)
            putenv(strdup(entry.c_str()));
        // From here on a relative program path is resolved against workingFolder. _exit leaves the
        // stdio buffers copied from the parent unflushed.
        if (chdir(workingFolder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held a write end, reading would never reach the end of the stream.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

bool ChildProcess::ReadSome(int timeoutMs)
{
    pollfd fds[2];
    int count = 0;
    for (int fd : {outFd_, errFd_})
        if (fd >= 0)
            fds[count++] = {fd, POLLIN, 0};
    // False stands for nothing left open, a timeout or a failed poll alike.
    if (count == 0 || poll(fds, count, timeoutMs) <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        // Tests for any event, since a hang-up can be reported without POLLIN.
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        std::string& sink = fds[i].fd == outFd_ ? result_.out : result_.err;
        // A closed pipe reads as 0, a closed pseudo-terminal on Linux as an error; both end the
        // stream.
        if (got > 0) {
            sink.append(buffer, got);
        } else {
            close(fds[i].fd);
            (fds[i].fd == outFd_ ? outFd_ : errFd_) = -1;
        }
    }
    return true;
}

bool ChildProcess::WaitForError(const std::string& text)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(safetyLimitMs_);
    while (result_.err.find(text) == std::string::npos) {
        // Recomputed each round, so steady output cannot extend the limit: 45000 ms into 60000,
        // poll gets 15000.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !ReadSome(static_cast<int>(left)))
            return false;
    }
    return true;
}

void ChildProcess::Signal(int signalNumber)
{
    if (pid_ > 0)
        kill(pid_, signalNumber);
}

ProcessResult ChildProcess::Finish()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(safetyLimitMs_);
    while (outFd_ >= 0 || errFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !ReadSome(static_cast<int>(left))) {
            kill(pid_, SIGKILL);
            break;
        }
    }
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
        result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The system may reuse a reaped id, so Signal and the destructor must no longer see it.
        pid_ = -1;
    }
    return result_;
}

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const std::string& workingFolder, const ChildSetup& setup)
{
    ChildProcess child(arguments, environment, workingFolder, setup);
    return child.Finish();
}
