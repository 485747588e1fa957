// Start-up of the command-line program: the options, the toolkit, the log
// target and the device-type table, then the command.
#include "cli/run.h"

#include "app/device_types.h"
#include "app/state.h"
#include "cli/cli_log.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/file_names.h"
#include "cli/terminal.h"
#include "files/regular_file.h"
#include "nxt/connect_sequence.h"

#include <wx/init.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The function of the command's row; the parser has made sure there is one.
int RunCommand(CliContext& context)
{
    const CommandRow* command = FindCommand(context.options.command);
    return command != nullptr ? command->run(context) : kExitBadInput;
}

// Empty when the config file can be read; otherwise why not. A named pipe
// or a device is refused here rather than waited on.
std::string ConfigProblem(const char* path)
{
    std::string refusal;
    FILE* file = OpenRegularFileToRead(path, refusal);
    if (file != nullptr) {
        std::fclose(file);
        return std::string();
    }
    return refusal.empty() ? std::strerror(errno) : "it " + refusal;
}

// The device-type file --config names, else the first one found; empty
// (said why) when none is found.
std::string DeviceTypesFileToRead(const CliOptions& options, Terminal& terminal)
{
    if (!options.configPath.empty())
        return options.configPath;
    const std::vector<std::string> places = DeviceTypesPlaces();
    const std::string found = FindDeviceTypesFile(places);
    if (found.empty()) {
        wxString looked;
        for (const std::string& place : places)
            looked += (looked.empty() ? "" : ", ") + wxString(place.c_str(), wxConvFile);
        terminal.Message(wxString("quellbrook-upgrader-cli: cannot find the device-type file ") + kDeviceTypesFile +
                         "; looked at " + looked + "; --config PATH names another file");
    }
    return found;
}

}  // namespace

int RunCommandLine(int argc, char** argv)
{
    // Names in the config and file names are in the user's character set.
    // Only the character type is taken from the locale: numbers keep the
    // point that the texts are written with.
    std::setlocale(LC_CTYPE, "");
    // A reader of the output that goes away (`| head`) must not end an
    // upgrade half-way: a write to it fails instead, and is let go.
    std::signal(SIGPIPE, SIG_IGN);

    CliOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quellbrook-upgrader-cli: %s\n%s", error.c_str(), HelpHint(options.command).c_str());
        return kExitBadInput;
    }
    if (options.help) {
        std::fputs(HelpText(options.command).c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("quellbrook-upgrader-cli %s\n", QB_VERSION);
        return kExitSuccess;
    }

    // Without the arguments: the toolkit would warn about any that is not
    // valid text, a file name say, and the program reads its own.
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "quellbrook-upgrader-cli: cannot initialise wxWidgets\n");
        return kExitCannotStart;
    }
    wxLog::DisableTimestamp();
    UseWindowProgramFileNames();

    Terminal terminal;
    CliLog log(terminal, options.verbose);
    wxLog* previous = wxLog::SetActiveTarget(&log);

    int exitCode = kExitBadInput;
    g_nxtChoice = options.nxt;
    CliContext context{options, terminal, log};
    // A command that asks the NXTs only (bricks) reads no device types.
    const CommandRow* command = FindCommand(options.command);
    if (command != nullptr && !ReadsDeviceTypes(*command)) {
        exitCode = RunCommand(context);
    } else {
        // The window program runs on with a table that says the file is
        // missing; a script is better told at once.
        const std::string configPath = DeviceTypesFileToRead(options, terminal);
        const std::string configProblem = configPath.empty() ? std::string() : ConfigProblem(configPath.c_str());
        if (!configProblem.empty()) {
            terminal.Message("quellbrook-upgrader-cli: cannot read the device-type file "
                             + wxString(configPath.c_str(), wxConvFile) + ": "
                             + wxString(configProblem.c_str(), wxConvLibc));
        } else if (!configPath.empty()) {
            LoadDeviceTypesFrom(configPath.c_str());
            exitCode = RunCommand(context);
        }
    }
    // Hands the NXT back, as the window program's Exit does, so the next
    // program can claim it; a simulated device writes its memory dump then.
    DropNxtConnection();

    wxLog::SetActiveTarget(previous);
    return exitCode;
}
