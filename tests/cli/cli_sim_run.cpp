// cli_sim_run: the command-line program on a simulated brick of the test's
// own, on the virtual clock, so that long searches and the pause before the
// checksum read cost no real time.
//
//   cli_sim_run --scenario FILE [--brick FILE]... [--devices N] [--received FILE] [--modes FILE]
//               [--telegrams FILE] [--elapsed FILE] [--patience QUERIES] [--ctrl-c-while-connecting]
//               [--interrupt-at-ms T] -- ARGUMENT...
//
// The scenario (changes to the demo, as NXT_SIMULATOR reads it) gives the
// brick and the device on port 1, or its brick.count bricks; each --brick
// adds one more brick, found after those, with its own scenario. With N
// devices, an operator works through a box of them at each brick: once a
// device is done (it runs its new firmware, is gone, or was written to and
// is still in its bootloader), the next "?" query means the upgrader is
// through with it, so it is taken off, and the next device is plugged in
// shortly after; when the box is empty the operator presses Ctrl-C (SIGINT to this process). An
// operator who has seen a device queried kQueriesBeforeGivingUp times without
// it being done gives up: says so on standard error, presses Ctrl-C and takes
// the device off the port, so that a run that goes wrong ends failed instead
// of running into the test's timeout; --patience gives another number, for a
// device plugged in after a long wait. Without --devices the one device
// stays, and nobody presses anything.
// --received writes the lines each device took, "# device K" before each
// device's lines, and with several bricks "# brick B" before each brick's
// devices. --modes writes the mode each device is left in, one a line
// (bootloader, firmware, unplugged, not plugged in), in the same order.
// --telegrams writes the telegrams each brick received, in hex, one
// a line, "# brick B" before each brick's. --elapsed writes the virtual
// milliseconds the run took. --ctrl-c-while-connecting presses Ctrl-C while
// the program opens the first brick: the brick is held (its lock taken) from
// before the program starts until the program catches Ctrl-C and the signal
// has come, so that the program gets no reply from it before then.
// --interrupt-at-ms presses Ctrl-C at the first bus transaction at or after
// virtual time T, whether or not an operator is there; a program still
// making transactions 10 s after it ends the run with exit code 98, saying
// so, instead of running into the test's timeout.
#include "cli/run.h"
#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/simulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Ctrl-C at a virtual time of the test's choosing, and the bound on how long
// the program may go on after it.
constexpr uint64_t kRunAfterInterruptMs = 10000;

class Interrupter {
public:
    explicit Interrupter(uint64_t atMs) : atMs_(atMs) {}

    void At(uint64_t nowMs)
    {
        if (atMs_ == 0 || nowMs < atMs_)
            return;
        if (!pressed_) {
            pressed_ = true;
            std::raise(SIGINT);
        } else if (nowMs >= atMs_ + kRunAfterInterruptMs) {
            std::fprintf(stderr, "cli_sim_run: the program was still at the bus %llu ms after Ctrl-C at %llu ms\n",
                         static_cast<unsigned long long>(nowMs - atMs_), static_cast<unsigned long long>(atMs_));
            std::_Exit(98);
        }
    }

private:
    uint64_t atMs_;
    bool pressed_ = false;
};

class DeviceBox : public nxtdriver::SimI2CDevice {
public:
    DeviceBox(const nxtdriver::SimDeviceSettings& first, int count, bool operatorPresent, int patience,
              Interrupter& interrupter)
        : next_(first), operatorPresent_(operatorPresent), patience_(patience), interrupter_(interrupter)
    {
        devices_.push_back(std::make_unique<nxtdriver::SimDevice>(first));
        next_.plugInAfterFirstQuery = true;
        next_.plugInDelayMs = kNextDeviceDelayMs;
        remaining_ = count - 1;
    }

    nxtdriver::SimBusResult Transaction(uint64_t nowMs, const uint8_t* tx, size_t txLength, uint8_t* rx, size_t rxLength) override
    {
        interrupter_.At(nowMs);
        const bool idQuery = txLength == 2 && tx[1] == '?' && rxLength > 0;
        const nxtdriver::SimDeviceMode mode = devices_.back()->Mode();
        // A device still in its bootloader is asked "?" again after lines
        // only when the upgrader is through with it.
        const bool done = mode == nxtdriver::SimDeviceMode::Firmware || mode == nxtdriver::SimDeviceMode::Unplugged ||
                          (mode == nxtdriver::SimDeviceMode::Bootloader && written_);
        if (operatorPresent_ && idQuery && !gaveUp_) {
            if (done) {
                if (remaining_ > 0) {
                    --remaining_;
                    devices_.push_back(std::make_unique<nxtdriver::SimDevice>(next_));
                    queries_ = 0;
                    written_ = false;
                } else {
                    PressCtrlC();
                }
            } else if (++queries_ >= patience_) {
                std::fprintf(stderr,
                             "cli_sim_run: device %zu was still not done after %d identification queries; the "
                             "operator gives up: Ctrl-C, and the device is taken off the port\n",
                             devices_.size(), patience_);
                gaveUp_ = true;
                PressCtrlC();
            }
        }
        // Nothing acknowledges on a port the device was taken off.
        if (gaveUp_)
            return false;
        if (rxLength == 0 && txLength >= 2 && tx[0] == next_.bootloaderAddress)
            written_ = true;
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
    int patience_;  // identification queries before the operator gives up
    Interrupter& interrupter_;
    int remaining_ = 0;
    bool written_ = false;  // a line byte went to the device on the port
    int queries_ = 0;  // of the device on the port, while it is not done
    bool interrupted_ = false;
    bool gaveUp_ = false;
};

int Usage()
{
    std::fprintf(stderr, "usage: cli_sim_run --scenario FILE [--brick FILE]... [--devices N] [--received FILE] "
                         "[--modes FILE] [--telegrams FILE] [--elapsed FILE] [--patience QUERIES] "
                         "[--ctrl-c-while-connecting] [--interrupt-at-ms T] -- ARGUMENT...\n");
    return 99;
}

bool SigintCaught()
{
    struct sigaction current = {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

// Holds `brick` from a thread of its own until the program has caught
// SIGINT, then raises it in that thread (so that the handler has run before
// the brick is let go). Waits in real time: the program is on the virtual
// clock, which only its own thread may move.
class CtrlCWhileConnecting {
public:
    explicit CtrlCWhileConnecting(std::shared_ptr<nxtdriver::SimBrick> brick) : brick_(std::move(brick))
    {
        std::promise<void> held;
        std::future<void> heldNow = held.get_future();
        thread_ = std::thread([this, held = std::move(held)]() mutable {
            std::lock_guard<std::recursive_mutex> lock(brick_->Mutex());
            held.set_value();
            // A program that never catches Ctrl-C would wait for the brick
            // for ever: let it go after ten seconds, saying so.
            for (int wait = 0; wait < 10000 && !SigintCaught(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (SigintCaught())
                std::raise(SIGINT);
            else
                std::fprintf(stderr, "cli_sim_run: the program did not catch Ctrl-C before it opened the brick\n");
        });
        heldNow.wait();
    }
    ~CtrlCWhileConnecting() { thread_.join(); }

private:
    std::shared_ptr<nxtdriver::SimBrick> brick_;
    std::thread thread_;
};

bool ReadScenario(const std::string& path, nxtdriver::SimScenario& scenario)
{
    scenario = nxtdriver::DemoScenario();
    std::string error;
    if (nxtdriver::ReadScenarioFile(path, scenario, error))
        return true;
    std::fprintf(stderr, "cli_sim_run: %s\n", error.c_str());
    return false;
}

// One simulated brick with its box of devices (none when its scenario has
// no device).
struct BoxedBrick {
    nxtdriver::SimBrickSettings settings;
    std::unique_ptr<DeviceBox> box;
};

const char* ModeName(nxtdriver::SimDeviceMode mode)
{
    switch (mode) {
    case nxtdriver::SimDeviceMode::NotPluggedIn:
        return "not plugged in";
    case nxtdriver::SimDeviceMode::Bootloader:
        return "bootloader";
    case nxtdriver::SimDeviceMode::Firmware:
        return "firmware";
    case nxtdriver::SimDeviceMode::BootloaderGone:
        return "bootloader overwritten";
    case nxtdriver::SimDeviceMode::Unplugged:
        break;
    }
    return "unplugged";
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", byte);
        text += pair;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scenarioPath;
    std::vector<std::string> brickPaths;
    std::string receivedPath;
    std::string modesPath;
    std::string telegramsPath;
    std::string elapsedPath;
    int devices = 1;
    int patience = kQueriesBeforeGivingUp;
    bool operatorPresent = false;
    bool ctrlCWhileConnecting = false;
    uint64_t interruptAtMs = 0;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        const std::string option = argv[first];
        if (option == "--ctrl-c-while-connecting") {
            ctrlCWhileConnecting = true;
            continue;
        }
        if (first + 1 >= argc)
            return Usage();
        if (option == "--scenario")
            scenarioPath = argv[++first];
        else if (option == "--brick")
            brickPaths.push_back(argv[++first]);
        else if (option == "--devices") {
            devices = std::atoi(argv[++first]);
            operatorPresent = true;
        }
        else if (option == "--received")
            receivedPath = argv[++first];
        else if (option == "--modes")
            modesPath = argv[++first];
        else if (option == "--telegrams")
            telegramsPath = argv[++first];
        else if (option == "--elapsed")
            elapsedPath = argv[++first];
        else if (option == "--patience")
            patience = std::atoi(argv[++first]);
        else if (option == "--interrupt-at-ms")
            interruptAtMs = std::strtoull(argv[++first], nullptr, 10);
        else
            return Usage();
    }
    if (first >= argc || scenarioPath.empty() || devices < 1)
        return Usage();

    Interrupter interrupter(interruptAtMs);
    std::vector<BoxedBrick> bricks;
    nxtdriver::SimScenario scenario;
    if (!ReadScenario(scenarioPath, scenario))
        return 99;
    for (unsigned index = 0; index < scenario.brickCount; ++index) {
        BoxedBrick brick{nxtdriver::SimulatedBrickOf(scenario, index), nullptr};
        if (scenario.hasDevice)
            brick.box = std::make_unique<DeviceBox>(nxtdriver::SimulatedDeviceOf(scenario, index), devices, operatorPresent,
                                                    patience, interrupter);
        bricks.push_back(std::move(brick));
    }
    for (const std::string& path : brickPaths) {
        nxtdriver::SimScenario more;
        if (!ReadScenario(path, more))
            return 99;
        more.device.dumpsMemory = false;
        BoxedBrick brick{more.brick, nullptr};
        if (more.hasDevice)
            brick.box = std::make_unique<DeviceBox>(more.device, devices, operatorPresent, patience, interrupter);
        bricks.push_back(std::move(brick));
    }
    // The bricks start their clocks (the sleep timer) when they are made, so
    // the virtual clock runs from before that.
    nxtdriver::UseVirtualClock(true);
    std::vector<DeviceBox*> boxes;
    for (size_t index = 0; index < bricks.size(); ++index) {
        boxes.push_back(bricks[index].box.get());
        if (index == 0)
            nxtdriver::InstallSimulation(bricks[index].settings, std::move(bricks[index].box));
        else
            nxtdriver::AddSimulatedBrick(bricks[index].settings, std::move(bricks[index].box));
    }

    // The program's own name first, then its arguments.
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>("quellbrook-upgrader-cli"));
    for (int i = first + 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    std::unique_ptr<CtrlCWhileConnecting> ctrlC;
    if (ctrlCWhileConnecting)
        ctrlC = std::make_unique<CtrlCWhileConnecting>(nxtdriver::SimulatedBrick());
    const int exitCode = RunCommandLine(static_cast<int>(arguments.size()) - 1, arguments.data());
    ctrlC.reset();

    if (!elapsedPath.empty()) {
        FILE* out = std::fopen(elapsedPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        std::fprintf(out, "%llu\n", static_cast<unsigned long long>(nxtdriver::NowMs()));
        std::fclose(out);
    }

    if (!receivedPath.empty()) {
        FILE* out = std::fopen(receivedPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        for (size_t brick = 0; brick < boxes.size(); ++brick) {
            if (boxes.size() > 1)
                std::fprintf(out, "# brick %zu\n", brick + 1);
            if (boxes[brick] == nullptr)
                continue;
            for (size_t k = 0; k < boxes[brick]->Devices().size(); ++k) {
                std::fprintf(out, "# device %zu\n", k + 1);
                for (const std::string& line : boxes[brick]->Devices()[k]->ReceivedLines())
                    std::fprintf(out, "%s\n", line.c_str());
            }
        }
        std::fclose(out);
    }

    if (!modesPath.empty()) {
        FILE* out = std::fopen(modesPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        for (DeviceBox* box : boxes) {
            for (size_t k = 0; box != nullptr && k < box->Devices().size(); ++k)
                std::fprintf(out, "%s\n", ModeName(box->Devices()[k]->Mode()));
        }
        std::fclose(out);
    }

    if (!telegramsPath.empty()) {
        FILE* out = std::fopen(telegramsPath.c_str(), "w");
        if (out == nullptr)
            return 99;
        const std::vector<std::shared_ptr<nxtdriver::SimBrick>> installed = nxtdriver::SimulatedBricks();
        for (size_t brick = 0; brick < installed.size(); ++brick) {
            std::fprintf(out, "# brick %zu\n", brick + 1);
            for (const std::vector<uint8_t>& telegram : installed[brick]->Telegrams())
                std::fprintf(out, "%s\n", Hex(telegram).c_str());
        }
        std::fclose(out);
    }
    return exitCode;
}
