// The test process's own Xvfb; see own_display.h.
#include "tests/gui/own_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// In the forked child: becomes the server, which writes the display number
// it chose to `numberFd` once it accepts clients.
[[noreturn]] void ExecServer(pid_t testProcess, int numberFd)
{
    // SIGTERM, not SIGKILL: the server then removes its lock file and socket.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != testProcess)
        _exit(1);
    fcntl(numberFd, F_SETFD, 0);
    // A preload of the test's (umockdev's emulated bus) is not the server's.
    unsetenv("LD_PRELOAD");
    const std::string fd = std::to_string(numberFd);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    std::fprintf(stderr, "cannot run Xvfb: %s\n", std::strerror(errno));
    _exit(127);
}

}  // namespace

bool StartOwnDisplay()
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("own display: pipe");
        return false;
    }
    const pid_t testProcess = getpid();
    const pid_t server = fork();
    if (server < 0) {
        std::perror("own display: fork");
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (server == 0)
        ExecServer(testProcess, pipeFds[1]);
    close(pipeFds[1]);

    // The number and a newline; end of file when the server failed.
    std::string number;
    for (;;) {
        char c;
        const ssize_t got = read(pipeFds[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        number += c;
    }
    close(pipeFds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "own display: Xvfb did not start\n");
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
