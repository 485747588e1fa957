// The commands of the command-line program. Each returns its exit code.
#pragma once

#include "cli/cli_log.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "firmware/firmware_notes.h"

struct CliContext {
    const CliOptions& options;
    Terminal& terminal;
    CliLog& log;
};

int RunTypes(CliContext& context);
int RunPrepare(CliContext& context);
int RunCheck(CliContext& context);
int RunChecksum(CliContext& context);
int RunUpgrade(CliContext& context);
int RunDiagnose(CliContext& context);
int RunBricks(CliContext& context);

// Shared steps of the commands.

// Chooses the type that --type names, as Select Device Type does; false
// (reported) when it names none. Without --type nothing is chosen.
bool ChooseTypeFromOptions(CliContext& context);

// Opens, reads and prepares the firmware file for the chosen type, as Open
// Firmware Hex File does after its dialog: the same texts, and on success
// g_hexFileName holds the file's full path. False when the file cannot be
// opened or is refused; the reason has been reported, for a refused file
// with the line it names. `notes`, when given, receives what the loading
// found (an explanation too, when it asks for one).
bool LoadFirmwareFileFromOptions(CliContext& context, FirmwareNotes* notes = nullptr);

// Arms Ctrl-C, SIGTERM and SIGHUP for a device search and connects to the
// NXT. Returns kExitSuccess to go on with the search, or the exit code to end
// with: no NXT (ConnectNXT has said why), or a signal already caught while
// connecting.
int ConnectForSearch(CliContext& context);

// Prints the command's last status text: on standard output when it is the
// result of a command that succeeded, otherwise on standard error.
void PrintResultLine(CliContext& context, bool succeeded);
