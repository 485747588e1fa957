// The simulation backend's public face, for tests and tools: install
// simulated bricks (each with a simulated device on sensor port 1) for this
// process, look at them, and take them away. While one is installed,
// nFANTOM100::iNXT::createNXTIterator finds it instead of looking at
// NXT_SIMULATOR or USB.
//
// Without an installed simulation, NXT_SIMULATOR=demo or
// NXT_SIMULATOR=<scenario file> (changes to the demo) installs one at the
// first createNXTIterator,
// and it stays for the rest of the run, so reconnecting finds the same brick
// and device in the state they were left in.
#pragma once

#include "driver/sim_brick.h"
#include "driver/sim_i2c.h"
#include "driver/transport.h"

#include <memory>
#include <string>
#include <vector>

namespace nxtdriver {

struct SimScenario;  // driver/sim_scenario.h
class SimDevice;     // driver/sim_device.h

// Installs the bricks of `scenario`, each with the scenario's device on
// sensor port 1 when it has one. Replaces any installed simulation; bricks
// already opened keep working on the old one until they are destroyed.
void InstallSimulation(const SimScenario& scenario);

// Installs a brick with `device` (null: nothing) on sensor port 1: for tests
// that bring a device model of their own.
void InstallSimulation(const SimBrickSettings& brick, std::unique_ptr<SimI2CDevice> device);
// Adds one more such brick to the installed simulation, found after the
// ones before it.
void AddSimulatedBrick(const SimBrickSettings& brick, std::unique_ptr<SimI2CDevice> device);

bool SimulationInstalled();

// The first installed brick; null when none is installed.
std::shared_ptr<SimBrick> SimulatedBrick();
// Every installed brick, in the order they are found.
std::vector<std::shared_ptr<SimBrick>> SimulatedBricks();

// The scenario's device on the first brick's sensor port 1; null when none
// is installed, the scenario has no device, or the device came from the
// caller. While another thread may be driving the brick, hold
// SimulatedBrick()->Mutex() to look at it.
SimDevice* SimulatedDevice();

// Takes the installed simulation away (NXT_SIMULATOR is read again at the
// next createNXTIterator).
void RemoveSimulation();

// The simulated bricks of the scenario NXT_SIMULATOR names (installed now),
// or those a test installed, that are on the bus now; none, with
// kStatusNoNxt, when none is, and with kStatusBadScenario when the scenario
// cannot be read.
BrickLocations FindSimulatedBricks(nFANTOM100::tStatus& status);
// The first of them, for tools and tests that work with one brick.
std::unique_ptr<BrickLocation> FindSimulatedBrick(nFANTOM100::tStatus& status);

// The scenario file NXT_SIMULATOR names; empty when it is unset, empty or
// "demo" (built in).
std::string ScenarioFileFromEnvironment();

}  // namespace nxtdriver
