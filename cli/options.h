// The command line: which command to run, on what, and how to report.
#pragma once

#include <string>

struct CliOptions {
    std::string command;                    // types, prepare, check, checksum, upgrade, bricks, diagnose
    std::string file;                       // the firmware file of prepare and upgrade
    bool hasType = false;
    std::string type;                       // --type: an index into the table or a name
    std::string configPath;                 // --config; empty: the first of DeviceTypesPlaces found
    bool lines = false;                     // prepare --lines
    bool explain = false;                   // prepare --explain
    bool repeat = false;                    // upgrade --repeat
    bool hasPace = false;                   // --pace was given
    bool fastPace = true;                   // upgrade at the fast pace, unless --pace standard
    bool hasOut = false;
    std::string outPath;                    // diagnose --out: the report file
    std::string scenarioOutPath;            // diagnose --scenario-out: the scenario file; empty: none
    std::string nxt;                        // --nxt: the brick's name or Bluetooth address; empty: the first
    std::string logPath;                    // upgrade --log: the file of records; empty: none
    bool dryRun = false;                    // upgrade --dry-run
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses and checks the whole command line. False with a one-line `error`
// when an option is unknown, lacks its value, does not belong to the command,
// or a command or its file is missing. --help and --version need no command;
// with a command, --help asks for that command's help.
[[nodiscard]] bool ParseOptions(int argc, char** argv, CliOptions& options, std::string& error);

// The --help text of `command`; for an empty or unknown one the program's:
// commands, options, signals, exit codes and environment.
std::string HelpText(const std::string& command);

// The line that follows a usage error: where to read more, the command's
// own help when the line named a known command.
std::string HelpHint(const std::string& command);
