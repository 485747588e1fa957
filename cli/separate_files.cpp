// Telling whether two file names lead to one file, and the check of a run's
// outputs.
#include "cli/separate_files.h"

#include "app/state.h"

#include "driver/sim_device.h"
#include "driver/simulator.h"
#include "driver/trace.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

// Links followed by hand for a name of no existing file; more is a loop.
constexpr int kSymlinkHops = 40;

// Where a name of no existing file would be created: the place a symlink
// that leads nowhere yet leads to, in its folder with every link resolved.
std::filesystem::path PlaceOf(const std::string& name)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(name), error);
    for (int hop = 0; hop < kSymlinkHops && std::filesystem::is_symlink(path, error); ++hop) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    const std::filesystem::path place = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : place;
}

wxString Shown(const std::string& path)
{
    return wxString(path.c_str(), wxConvFile);
}

}  // namespace

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a = {};
    struct stat b = {};
    const bool firstExists = stat(first.c_str(), &a) == 0;
    const bool secondExists = stat(second.c_str(), &b) == 0;
    if (firstExists && secondExists)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (firstExists || secondExists)
        return false;
    return PlaceOf(first) == PlaceOf(second);
}

bool OutputsAreSeparate(CliContext& context, const std::vector<RunFile>& outputs, bool traceReplaced)
{
    const CliOptions& options = context.options;
    // The device-type file that was read: the one --config names or the first
    // found in the places looked at.
    std::vector<RunFile> inputs = {{g_deviceTypesFile, "the device-type file"}};
    if (!options.file.empty())
        inputs.push_back({options.file, "the firmware file"});
    if (const std::string scenario = nxtdriver::ScenarioFileFromEnvironment(); !scenario.empty())
        inputs.push_back({scenario, "the scenario file (NXT_SIMULATOR)"});

    // Each output against every file named before it: the inputs, the
    // driver's own outputs, and the outputs before it in the list.
    std::vector<RunFile> earlier = inputs;
    if (const std::string trace = nxtdriver::TraceFileFromEnvironment(); !trace.empty() && !traceReplaced)
        earlier.push_back({trace, "the trace file (NXT_TRACE)"});
    if (const std::string memory = nxtdriver::MemoryDumpFileFromEnvironment(); !memory.empty())
        earlier.push_back({memory, "the memory file (NXT_SIM_MEMORY)"});
    for (const RunFile& output : outputs) {
        for (const RunFile& other : earlier) {
            if (!SameFile(output.path, other.path))
                continue;
            context.terminal.Message("quellbrook-upgrader-cli: " + wxString(output.role) + " " + Shown(output.path) +
                                     " is the same file as " + wxString(other.role) + " " + Shown(other.path) +
                                     "; give it another name");
            return false;
        }
        earlier.push_back(output);
    }
    return true;
}
