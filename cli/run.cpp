// Start-up of the command-line program: the options, the toolkit, the log
// target and the device-type table, then the command.
#include "cli/run.h"

#include "app/device_types.h"
#include "cli/cli_log.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/terminal.h"

#include <wx/filename.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>

namespace {

int RunCommand(CliContext& context)
{
    const std::string& command = context.options.command;
    if (command == "types")
        return RunTypes(context);
    if (command == "prepare")
        return RunPrepare(context);
    if (command == "check")
        return RunCheck(context);
    if (command == "checksum")
        return RunChecksum(context);
    return RunUpgrade(context);
}

}  // namespace

int RunCommandLine(int argc, char** argv)
{
    // Names in the config and file names are in the user's character set.
    // Only the character type is taken from the locale: numbers keep the
    // point that the texts are written with.
    std::setlocale(LC_CTYPE, "");

    CliOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quellbrook-upgrader-cli: %s\n%s", error.c_str(), UsageText());
        return kExitBadInput;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("quellbrook-upgrader-cli %s\n", QB_VERSION);
        return kExitSuccess;
    }

    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "quellbrook-upgrader-cli: cannot initialise wxWidgets\n");
        return kExitCannotStart;
    }
    wxLog::DisableTimestamp();

    Terminal terminal;
    CliLog log(terminal, options.verbose);
    wxLog* previous = wxLog::SetActiveTarget(&log);

    int exitCode = kExitBadInput;
    // The window program runs on with a table that says the file is
    // missing; a script is better told at once.
    const wxString configPath(options.configPath.c_str(), wxConvFile);
    if (!wxFileName::IsFileReadable(configPath)) {
        terminal.Message("quellbrook-upgrader-cli: cannot read the device-type file " + configPath);
    } else {
        LoadDeviceTypesFrom(options.configPath.c_str());
        CliContext context{options, terminal, log};
        exitCode = RunCommand(context);
    }

    wxLog::SetActiveTarget(previous);
    return exitCode;
}
