// The command line as a table: every option once, and one row per command
// with the options it takes, its help and the function that runs it. The
// parser, the help texts and the dispatch all read these rows, so a command
// and its options are written down in one place.
#pragma once

#include <string>
#include <vector>

struct CliContext;
struct CliOptions;

// The options, in the order the program's help lists them and the parser
// checks them.
enum class CliOption {
    kType,
    kConfig,
    kLines,
    kExplain,
    kRepeat,
    kPace,
    kOut,
    kScenarioOut,
    kLog,
    kDryRun,
    kNxt,
    kQuiet,
    kVerbose,
    kHelp,
    kVersion,
};

// Who may give an option.
enum class OptionScope {
    kCommand,       // the commands whose rows take it
    kEveryCommand,  // every command, and each command's help lists it last
    kProgram,       // the program itself: any line, in the program's help only
};

struct OptionRow {
    CliOption id;
    const char* name;          // the long name, without "--"
    char shortName;            // 0: none
    const char* valueName;     // its value in the help; nullptr: it takes none
    bool emptyIsMissing;       // a value given empty is refused as missing
    OptionScope scope;
    // Its lines in a command's help, where the command's row gives none.
    // Lines are separated by '\n'; the help indents them.
    const char* help;
    // Its lines in the program's help; nullptr: for an option of a few
    // commands "see" and their names, otherwise `help`.
    const char* overview;
    // Keeps what was given (`value` is nullptr for an option without one);
    // false with `error` when the value is refused.
    bool (*store)(CliOptions& options, const char* value, std::string& error);
    // What else a given option asks of the line, checked once the command is
    // known to take it; nullptr: nothing.
    bool (*check)(const CliOptions& options, std::string& error);
};

// How a command takes one of its options, and how its usage line shows it.
enum class Take {
    kOptional,      // may be given; not in the usage line
    kListed,        // may be given; in the usage line, in brackets
    kListedOrNext,  // as kListed, in one pair of brackets with the next as its alternative
    kNeeded,        // must be given; in the usage line without brackets
};

struct OptionCell {
    CliOption option;
    Take take;
    const char* help;  // its lines in this command's help; nullptr: the option's own
};

// A line under a command in the program's help.
struct SummaryLine {
    CliOption option;  // one the command takes
    const char* text;
};

struct CommandRow {
    const char* name;
    bool takesFile;                    // a firmware file follows the command
    std::vector<OptionCell> options;   // in the order its help lists them, the every-command ones aside
    const char* summary;               // its line in the program's help
    std::vector<SummaryLine> summaryOptions;  // the lines under it there, in their order
    const char* about;                 // its help between the usage line and its options
    int (*run)(CliContext& context);   // returns the exit code
};

// Every option, in CliOption order: row k is option k.
const std::vector<OptionRow>& OptionTable();

// Every command, in the order the program's help lists them.
const std::vector<CommandRow>& CommandTable();

const OptionRow& OptionOf(CliOption option);

// The row of command `name`; nullptr for none.
[[nodiscard]] const CommandRow* FindCommand(const std::string& name);

// The command's cell for `option`; nullptr when the command does not take it
// (an every-command or program option has no cell).
[[nodiscard]] const OptionCell* CellOf(const CommandRow& command, CliOption option);

// Whether `command` accepts `option` on its line.
[[nodiscard]] bool Takes(const CommandRow& command, CliOption option);

// A command that reads the device-type file is one that takes --config.
[[nodiscard]] bool ReadsDeviceTypes(const CommandRow& command);

// The names of the commands whose rows take `option`, in table order.
std::vector<std::string> CommandsTaking(CliOption option);
