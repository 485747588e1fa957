// emulated_brick_run: runs a command against a simulated NXT that sits on an
// emulated USB bus, so the command reaches it through libusb and usbfs as it
// would reach a real brick.
//
//   emulated_brick_run [--scenario FILE] -- COMMAND [ARGUMENT...]
//
// The brick is the demo scenario's, changed by FILE when one is named, as
// NXT_SIMULATOR=FILE changes it. The brick follows the scenario on and off
// the bus (brick.replug_at_ms, the sleep timer, fault.gone_after_commands),
// and a re-plugged brick comes back at a new device number. The command
// runs as a child under umockdev's preload library; its USB requests come
// back to this process, which serves them. NXT_SIMULATOR is removed from the
// child's environment so that it looks on USB. The exit status is the
// command's, or 77 when umockdev cannot emulate a bus on this machine.
#include "tests/usb/emulated_brick.h"

#include "driver/sim_scenario.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kPreload[] = "libumockdev-preload.so.0";
// The exit status when no emulated bus can be made; test runners read it as
// "skipped".
constexpr int kCannotEmulate = 77;

volatile sig_atomic_t g_childPid = 0;

// Ending the launcher ends the command too, rather than leaving it running
// against a bus that is gone.
void ForwardSignal(int signalNumber)
{
    if (g_childPid > 0)
        kill(g_childPid, signalNumber);
}

int Usage()
{
    std::fprintf(stderr, "usage: emulated_brick_run [--scenario FILE] -- COMMAND [ARGUMENT...]\n");
    return 2;
}

// The emulation only works with umockdev's preload library in this process
// too; without it, start again with it.
void RunUnderPreload(char** argv)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr)
        return;
    std::string value = kPreload;
    if (preload != nullptr && *preload != '\0')
        value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("emulated_brick_run: cannot restart under umockdev");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scenarioFile;
    int commandStart = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commandStart = i + 1;
            break;
        }
        if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc)
            scenarioFile = argv[++i];
        else
            return Usage();
    }
    if (commandStart < 0 || commandStart >= argc)
        return Usage();

    // A scenario file lists only what differs from the demo, as it does for
    // NXT_SIMULATOR.
    nxtdriver::SimScenario scenario = nxtdriver::DemoScenario();
    if (!scenarioFile.empty()) {
        std::string error;
        if (!nxtdriver::ReadScenarioFile(scenarioFile, scenario, error)) {
            std::fprintf(stderr, "emulated_brick_run: %s\n", error.c_str());
            return 2;
        }
    }

    RunUnderPreload(argv);
    unsetenv("NXT_SIMULATOR");

    std::shared_ptr<nxtdriver::SimBrick> brick = usbtest::ScenarioBrick(scenario);
    usbtest::EmulatedBrick bus(brick);
    if (!bus.Ready()) {
        std::fprintf(stderr, "emulated_brick_run: umockdev cannot emulate the USB bus here\n");
        return kCannotEmulate;
    }

    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[commandStart], nullptr, nullptr, &argv[commandStart], environ);
    if (spawned != 0) {
        std::fprintf(stderr, "emulated_brick_run: cannot run %s: %s\n", argv[commandStart], std::strerror(spawned));
        return 127;
    }
    g_childPid = child;
    // Ctrl-C reaches the child too; the child decides, and we follow it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, ForwardSignal);
    std::signal(SIGHUP, ForwardSignal);

    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0) {
            std::perror("emulated_brick_run: waitpid");
            return 1;
        }
        // A brick model that left the bus leaves sysfs too, so a new search
        // does not find it, and one back on it (re-plugged, switched on
        // again) appears as a new device.
        bus.FollowBrick();
        usleep(20000);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
