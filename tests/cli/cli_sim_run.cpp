// cli_sim_run: the command-line program on a simulated brick of the test's
// own, on the virtual clock, so that long searches and the pause before the
// checksum read cost no real time.
//
//   cli_sim_run --scenario FILE [--devices N] [--received FILE] [--elapsed FILE] -- ARGUMENT...
//
// The scenario (changes to the demo, as NXT_SIMULATOR reads it) gives the
// brick and the device on port 1. With --devices N, an operator works
// through a box of N devices: once a device runs its new firmware, the next
// "?" query means it has been unplugged, and the next device is plugged in
// shortly after; when the box is empty the operator presses Ctrl-C (SIGINT
// to this process). An operator who has seen a device queried
// kQueriesBeforeGivingUp times without it taking its firmware gives up:
// says so on standard error, presses Ctrl-C and takes the device off the
// port, so that a run that goes wrong ends failed instead of running into
// the test's timeout. Without --devices the one device stays, and nobody
// presses anything. --received writes the lines each device took, "# device K"
// before each device's lines. --elapsed writes the virtual milliseconds the
// run took.
#include "cli/run.h"
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// How long after the unplugged device's replacement is looked for the next
// one is plugged in: a few search attempts.
constexpr uint64_t kNextDeviceDelayMs = 500;

// Identification queries the operator waits through for one device: five
// whole searches in which the brick sends every query the four times it
// tries an address nobody acknowledges. A device that is upgraded sees a few
// dozen.
constexpr int kQueriesBeforeGivingUp = 5 * 101 * 4;

class DeviceBox : public nxtdriver::SimI2CDevice {
public:
    DeviceBox(const nxtdriver::SimDeviceSettings& first, int count, bool operatorPresent)
        : next_(first), operatorPresent_(operatorPresent)
    {
        devices_.push_back(std::make_unique<nxtdriver::SimDevice>(first));
        next_.plugInAfterFirstQuery = true;
        next_.plugInDelayMs = kNextDeviceDelayMs;
        remaining_ = count - 1;
    }

    nxtdriver::SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        const bool idQuery = txLength == 2 && tx[1] == '?' && rxLength > 0;
        if (operatorPresent_ && idQuery && !gaveUp_) {
            if (devices_.back()->Mode() == nxtdriver::SimDeviceMode::Firmware) {
                if (remaining_ > 0) {
                    --remaining_;
                    devices_.push_back(std::make_unique<nxtdriver::SimDevice>(next_));
                    queries_ = 0;
                } else {
                    PressCtrlC();
                }
            } else if (++queries_ >= kQueriesBeforeGivingUp) {
                std::fprintf(stderr,
                             "cli_sim_run: device %zu did not take its firmware in %d identification queries; the "
                             "operator gives up: Ctrl-C, and the device is taken off the port\n",
                             devices_.size(), kQueriesBeforeGivingUp);
                gaveUp_ = true;
                PressCtrlC();
            }
        }
        // Nothing acknowledges on a port the device was taken off.
        if (gaveUp_)
            return false;
        return devices_.back()->Transaction(nowMs, tx, txLength, rx, rxLength);
    }

    const std::vector<std::unique_ptr<nxtdriver::SimDevice>>& Devices() const { return devices_; }

private:
    void PressCtrlC()
    {
        if (!interrupted_) {
            interrupted_ = true;
            std::raise(SIGINT);
        }
    }

    nxtdriver::SimDeviceSettings next_;
    std::vector<std::unique_ptr<nxtdriver::SimDevice>> devices_;
    bool operatorPresent_;
    int remaining_ = 0;
    int queries_ = 0;  // of the device on the port, while it has not taken its firmware
    bool interrupted_ = false;
    bool gaveUp_ = false;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: cli_sim_run --scenario FILE [--devices N] [--received FILE] [--elapsed FILE] -- ARGUMENT...\n");
    return 99;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scenarioPath;
    std::string receivedPath;
    std::string elapsedPath;
    int devices = 1;
    bool operatorPresent = false;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        const std::string option = argv[first];
        if (first + 1 >= argc)
            return Usage();
        if (option == "--scenario")
            scenarioPath = argv[++first];
        else if (option == "--devices") {
            devices = std::atoi(argv[++first]);
            operatorPresent = true;
        }
        else if (option == "--received")
            receivedPath = argv[++first];
        else if (option == "--elapsed")
            elapsedPath = argv[++first];
        else
            return Usage();
    }
    if (first >= argc || scenarioPath.empty() || devices < 1)
        return Usage();

    nxtdriver::SimScenario scenario = nxtdriver::DemoScenario();
    std::string error;
    if (!nxtdriver::ReadScenarioFile(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "cli_sim_run: %s\n", error.c_str());
        return 99;
    }
    auto box = std::make_unique<DeviceBox>(scenario.device, devices, operatorPresent);
    DeviceBox* boxView = box.get();
    if (scenario.hasDevice)
        nxtdriver::InstallSimulation(scenario.brick, std::move(box));
    else
        nxtdriver::InstallSimulation(scenario.brick, nullptr);
    nxtdriver::UseVirtualClock(true);

    // The program's own name first, then its arguments.
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>("quellbrook-upgrader-cli"));
    for (int i = first + 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    const int exitCode = RunCommandLine(static_cast<int>(arguments.size()) - 1, arguments.data());

    if (!elapsedPath.empty()) {
        FILE* out = std::fopen(elapsedPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        std::fprintf(out, "%llu\n", static_cast<unsigned long long>(nxtdriver::NowMs()));
        std::fclose(out);
    }

    if (!receivedPath.empty() && scenario.hasDevice) {
        FILE* out = std::fopen(receivedPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        for (size_t k = 0; k < boxView->Devices().size(); ++k) {
            std::fprintf(out, "# device %zu\n", k + 1);
            for (const std::string& line : boxView->Devices()[k]->ReceivedLines())
                std::fprintf(out, "%s\n", line.c_str());
        }
        std::fclose(out);
    }
    return exitCode;
}
