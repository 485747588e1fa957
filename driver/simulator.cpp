// The simulation backend: the installed simulated brick, the Transport that
// carries telegrams to it in-process, and FindSimulatedBrick.
#include "driver/simulator.h"

#include "driver/clock.h"
#include "driver/sim_device.h"
#include "driver/sim_scenario.h"
#include "driver/status_codes.h"
#include "driver/telegram.h"
#include "driver/transport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace nxtdriver {

namespace {

// NXT_SIMULATOR's name for the built-in scenario rather than a file.
constexpr char kDemoScenarioName[] = "demo";

struct Simulation {
    std::vector<std::shared_ptr<SimBrick>> bricks;  // in the order they are found
    SimDevice* device = nullptr;  // the first brick's scenario device, owned by the brick
};

// The emulated USB brick reaches the simulation from its own thread.
std::mutex g_simulationMutex;
Simulation g_simulation;
// NXT_SIMULATOR is read once; a bad scenario is reported once and then
// remembered, so every later search fails the same way without a flood of
// messages.
bool g_scenarioFailed = false;

// Telegrams go straight to the brick; replies are there at once or never.
// A reply that never comes costs what the USB backend would wait for it
// (the scenario's timing.usb_timeout_ms), and so does a write the brick does
// not take. The transport belongs to the brick's USB session it was opened
// in: once the brick has left the bus, even if it is back, it is dead.
class SimTransport : public Transport {
public:
    explicit SimTransport(std::shared_ptr<SimBrick> brick)
        : brick_(std::move(brick)), session_(brick_->UsbSession())
    {
    }

    int Write(const uint8_t* telegram, size_t length) override
    {
        const int result = brick_->Receive(telegram, length, session_);
        if (result == kStatusTimeout)
            PassTimeMs(brick_->UsbTimeoutMs());
        return result;
    }
    // A timeout of 0 asks only for what is there (the emulated USB brick
    // collects replies that way); anything else waits out the brick's
    // timeout when nothing comes.
    int Read(uint8_t* buffer, size_t capacity, unsigned timeoutMs) override
    {
        const int result = brick_->TakeReply(buffer, capacity, session_);
        if (result == kStatusTimeout && timeoutMs != 0)
            PassTimeMs(brick_->UsbTimeoutMs());
        return result;
    }
    void Drain() override
    {
        uint8_t stale[64];
        while (brick_->TakeReply(stale, sizeof stale, session_) > 0) {
        }
    }

private:
    std::shared_ptr<SimBrick> brick_;
    uint32_t session_;
};

class SimBrickLocation : public BrickLocation {
public:
    explicit SimBrickLocation(std::shared_ptr<SimBrick> brick) : brick_(std::move(brick)) {}

    std::unique_ptr<Transport> Open(nFANTOM100::tStatus& status) override
    {
        if (!brick_->OnBus()) {
            status.setCode(kStatusDeviceGone);
            return nullptr;
        }
        // A fresh connection starts with empty endpoints, as after the reset
        // the USB backend does when it opens the brick.
        brick_->ResetUsb();
        return std::make_unique<SimTransport>(brick_);
    }

    std::string Describe() const override { return "a simulated brick, not on USB"; }
    // No reset: what an earlier program left is drained, as the USB
    // backend's look does.
    std::unique_ptr<Transport> OpenForLook(nFANTOM100::tStatus& status) override
    {
        if (!brick_->OnBus()) {
            status.setCode(kStatusDeviceGone);
            return nullptr;
        }
        auto transport = std::make_unique<SimTransport>(brick_);
        transport->Drain();
        return transport;
    }

    std::string SerialNumber() override { return brick_->UsbSerial(); }

private:
    std::shared_ptr<SimBrick> brick_;
};

void AddLocked(const SimBrickSettings& brick, std::unique_ptr<SimI2CDevice> device)
{
    auto simulated = std::make_shared<SimBrick>(brick);
    simulated->PlugDevice(kSensorPort1, std::move(device));
    g_simulation.bricks.push_back(std::move(simulated));
}

void InstallScenarioLocked(const SimScenario& scenario)
{
    g_simulation = Simulation();
    for (unsigned index = 0; index < scenario.brickCount; ++index) {
        std::unique_ptr<SimDevice> device;
        if (scenario.hasDevice)
            device = std::make_unique<SimDevice>(SimulatedDeviceOf(scenario, index));
        if (index == 0)
            g_simulation.device = device.get();
        AddLocked(SimulatedBrickOf(scenario, index), std::move(device));
    }
}

// Installs the scenario NXT_SIMULATOR names; false (reported on stderr)
// when it cannot be read.
bool InstallFromEnvironmentLocked(const char* name)
{
    if (g_scenarioFailed)
        return false;
    // A scenario file lists only what differs from the demo.
    SimScenario scenario = DemoScenario();
    if (std::string(name) != kDemoScenarioName) {
        std::string error;
        if (!ReadScenarioFile(name, scenario, error)) {
            std::fprintf(stderr, "NXT_SIMULATOR: %s\n", error.c_str());
            g_scenarioFailed = true;
            return false;
        }
    }
    InstallScenarioLocked(scenario);
    return true;
}

}  // namespace

void InstallSimulation(const SimScenario& scenario)
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    InstallScenarioLocked(scenario);
}

void InstallSimulation(const SimBrickSettings& brick, std::unique_ptr<SimI2CDevice> device)
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    g_simulation = Simulation();
    AddLocked(brick, std::move(device));
}

void AddSimulatedBrick(const SimBrickSettings& brick, std::unique_ptr<SimI2CDevice> device)
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    AddLocked(brick, std::move(device));
}

bool SimulationInstalled()
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    return !g_simulation.bricks.empty();
}

std::shared_ptr<SimBrick> SimulatedBrick()
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    return g_simulation.bricks.empty() ? nullptr : g_simulation.bricks.front();
}

std::vector<std::shared_ptr<SimBrick>> SimulatedBricks()
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    return g_simulation.bricks;
}

SimDevice* SimulatedDevice()
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    return g_simulation.device;
}

void RemoveSimulation()
{
    std::lock_guard<std::mutex> lock(g_simulationMutex);
    g_simulation = Simulation();
    g_scenarioFailed = false;
}

BrickLocations FindSimulatedBricks(nFANTOM100::tStatus& status)
{
    std::vector<std::shared_ptr<SimBrick>> bricks;
    {
        std::lock_guard<std::mutex> lock(g_simulationMutex);
        if (g_simulation.bricks.empty()) {
            const char* name = std::getenv("NXT_SIMULATOR");
            if (name == nullptr || *name == '\0' || !InstallFromEnvironmentLocked(name)) {
                status.setCode(name != nullptr && *name != '\0' ? kStatusBadScenario : kStatusNoNxt);
                return {};
            }
        }
        bricks = g_simulation.bricks;
    }
    BrickLocations found;
    for (const std::shared_ptr<SimBrick>& brick : bricks)
        if (brick->OnBus())
            found.push_back(std::make_unique<SimBrickLocation>(brick));
    if (found.empty())
        status.setCode(kStatusNoNxt);
    return found;
}

std::unique_ptr<BrickLocation> FindSimulatedBrick(nFANTOM100::tStatus& status)
{
    BrickLocations found = FindSimulatedBricks(status);
    return found.empty() ? nullptr : std::move(found.front());
}

std::string ScenarioFileFromEnvironment()
{
    const char* name = std::getenv("NXT_SIMULATOR");
    if (name == nullptr || std::string(name) == kDemoScenarioName)
        return std::string();
    return name;
}

}  // namespace nxtdriver
