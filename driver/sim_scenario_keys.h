// The keys of a scenario file: each key's name, what its value may be (the
// text a bad value is reported with) and how the value is set in the
// scenario.
#pragma once

#include "driver/sim_scenario.h"

#include <functional>
#include <string>
#include <vector>

namespace nxtdriver {

struct ScenarioKey {
    const char* name;
    const char* takes;
    std::function<bool(const std::string& value, SimScenario& scenario)> set;
};

// Every key a scenario file may set.
const std::vector<ScenarioKey>& ScenarioKeys();

}  // namespace nxtdriver
