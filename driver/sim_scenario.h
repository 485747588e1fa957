// Scenarios for the simulated brick: the brick, the device on sensor port 1
// and the faults of one simulated run, built in ("demo") or read from a small
// text file of "key = value" lines with "#" comments, for example:
//
//   brick.name = Workbench
//   brick.firmware = 1.28
//   brick.battery_mv = 7400
//   device.id = T
//   device.plug_in_after_first_query = yes
//   fault.status_poll_fail_first = 12
//
// The keys, with what each takes, are listed in sim_scenario_keys.cpp. A file
// named by NXT_SIMULATOR changes the demo scenario.
#pragma once

#include "driver/sim_brick.h"
#include "driver/sim_device.h"

#include <string>

namespace nxtdriver {

struct SimScenario {
    SimBrickSettings brick;
    bool hasDevice = true;  // a device on sensor port 1
    SimDeviceSettings device;
    // Bricks on the bus: the first is `brick`, each further one a copy of it
    // with a name and a Bluetooth address of its own (SimulatedBrickOf) and
    // a device of its own.
    unsigned brickCount = 1;
};

constexpr unsigned kMaxSimulatedBricks = 4;

// The settings of brick `index` (from 0) of the scenario: brick 0 as the
// scenario gives it; brick k is named after it with "-" and k + 1 appended
// ("SIMULATED-2"), cut to fit 15 characters, and its Bluetooth address
// ends in a byte k higher.
SimBrickSettings SimulatedBrickOf(const SimScenario& scenario, unsigned index);

// The device on port 1 of brick `index`: the scenario's device; only the
// first brick's writes NXT_SIM_MEMORY.
SimDeviceSettings SimulatedDeviceOf(const SimScenario& scenario, unsigned index);

// A brick named "SIMULATED" (no real brick is, so it cannot pass for one)
// with firmware 1.28 and a good battery, and a device of
// type 'T' (I2C address 0x02, checksum register 0x42, bootloader at 0xFC)
// that is plugged in two seconds after the first identification query.
SimScenario DemoScenario();

// Parses scenario text over the defaults already in `scenario`. On a bad line
// returns false with a message naming `sourceName` and the line.
[[nodiscard]] bool ParseScenario(const std::string& text, const std::string& sourceName, SimScenario& scenario,
                   std::string& error);

// Reads a scenario file over the defaults; false with a message when it
// cannot be read or has a bad line.
[[nodiscard]] bool ReadScenarioFile(const std::string& path, SimScenario& scenario, std::string& error);

}  // namespace nxtdriver
