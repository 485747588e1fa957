// Scenarios: the built-in demo, the settings of each simulated brick, and
// the "key = value" reader (the keys are in sim_scenario_keys.cpp).
#include "driver/sim_scenario.h"

#include "driver/sim_scenario_keys.h"
#include "files/regular_file.h"

#include <cstdio>
#include <sstream>

namespace nxtdriver {

SimScenario DemoScenario()
{
    // Fields not set here keep the defaults of their structs, such as one brick on the bus and a
    // bootloader window of 3000 ms.
    SimScenario scenario;
    scenario.brick.name = "SIMULATED";
    scenario.brick.firmwareMajor = 1;
    scenario.brick.firmwareMinor = 28;
    scenario.brick.batteryMillivolts = 8200;
    scenario.hasDevice = true;
    scenario.device.id = 'T';
    scenario.device.i2cAddress = 0x02;
    scenario.device.checksumRegister = 0x42;
    scenario.device.bootloaderAddress = 0xFC;
    // Together with the next two settings: a first query at 5000 ms finds the device being
    // unplugged, and it powers up in its bootloader at 7000 ms.
    scenario.device.plugInAfterFirstQuery = true;
    scenario.device.runningBeforeFirstQuery = true;
    scenario.device.plugInDelayMs = 2000;
    return scenario;
}

SimBrickSettings SimulatedBrickOf(const SimScenario& scenario, unsigned index)
{
    SimBrickSettings brick = scenario.brick;
    if (index == 0)
        return brick;
    // Brick 1 gets "-2". A 15-character name is cut to 13 before the suffix goes on, so the result
    // is 15 again and the suffix survives.
    const std::string suffix = "-" + std::to_string(index + 1);
    brick.name = brick.name.substr(0, 15 - suffix.size()) + suffix;
    // Only the last byte changes, modulo 256: 0xFF plus 1 gives 0x00 with no carry into the byte
    // before it.
    brick.bluetoothAddress[5] = static_cast<uint8_t>(brick.bluetoothAddress[5] + index);
    return brick;
}

SimDeviceSettings SimulatedDeviceOf(const SimScenario& scenario, unsigned index)
{
    SimDeviceSettings device = scenario.device;
    // Overrides whatever the scenario's device holds. Seed and fault lists are copied unchanged,
    // so the devices of all bricks share them.
    device.dumpsMemory = index == 0;
    return device;
}

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks only has no first character to cut from, so it ends here.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool ParseScenario(const std::string& text, const std::string& sourceName, SimScenario& scenario,
                   std::string& error)
{
    // Parsed into a copy, so a bad file leaves the caller's scenario as it was.
    SimScenario parsed = scenario;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counts blank and comment lines too, so that messages give the line's real place in the
        // text.
        ++number;
        const std::string content = Trim(line);
        // A "#" starts a comment only as the first character after blanks; later in a line it is
        // part of the value.
        if (content.empty() || content[0] == '#')
            continue;
        const std::string where = sourceName + ":" + std::to_string(number) + ": ";
        // The first "=" splits the line, so "brick.name = a=b" gives the value "a=b".
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            error = where + "expected \"key = value\", found \"" + content + "\"";
            return false;
        }
        const std::string key = Trim(content.substr(0, equals));
        const std::string value = Trim(content.substr(equals + 1));
        const ScenarioKey* found = nullptr;
        for (const ScenarioKey& candidate : ScenarioKeys())
            if (key == candidate.name)
                found = &candidate;
        if (found == nullptr) {
            error = where + "unknown key \"" + key + "\"";
            return false;
        }
        // The setter works on the copy and judges the value itself, an empty one included.
        if (!found->set(value, parsed)) {
            error = where + "bad value \"" + value + "\" for " + key + " (" + found->takes + ")";
            return false;
        }
    }
    scenario = parsed;
    return true;
}

bool ReadScenarioFile(const std::string& path, SimScenario& scenario, std::string& error)
{
    // Read whole, so its size is capped: a scenario is a few lines.
    constexpr size_t kMaxScenarioBytes = 64 * 1024;
    std::string refusal;
    FILE* file = OpenRegularFileToRead(path.c_str(), refusal);
    if (file == nullptr) {
        error = refusal.empty() ? "cannot open the scenario file " + path
                                : "the scenario file " + path + " " + refusal;
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t count = 0;
    // Reading stops once the text exceeds the cap, by one chunk at most. Exactly 65536 bytes still
    // pass; 65537 are refused.
    while (text.size() <= kMaxScenarioBytes && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    // Asked before the close, which ends the stream's life.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the scenario file " + path;
        return false;
    }
    if (text.size() > kMaxScenarioBytes) {
        error = "the scenario file " + path + " is larger than " + std::to_string(kMaxScenarioBytes / 1024) + " KiB";
        return false;
    }
    // The path serves as source name, so messages start like "path:12: ".
    return ParseScenario(text, path, scenario, error);
}

}  // namespace nxtdriver
