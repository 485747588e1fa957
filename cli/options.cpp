// Reading the command line with getopt_long against the option and command
// tables; every check that needs no file and no NXT is made here, so bad
// input is refused before anything is sent.
#include "cli/options.h"

#include "cli/command_table.h"

#include <getopt.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// The getopt code of an option: its short letter, or past every character.
int CodeOf(const OptionRow& option)
{
    return option.shortName != 0 ? option.shortName : 0x100 + static_cast<int>(option.id);
}

const OptionRow* OptionWithCode(int code)
{
    for (const OptionRow& option : OptionTable())
        if (CodeOf(option) == code)
            return &option;
    return nullptr;
}

const option* LongOptions()
{
    static const std::vector<option> longOptions = [] {
        std::vector<option> list;
        for (const OptionRow& row : OptionTable())
            list.push_back({row.name, row.valueName != nullptr ? required_argument : no_argument, nullptr, CodeOf(row)});
        list.push_back({nullptr, 0, nullptr, 0});
        return list;
    }();
    return longOptions.data();
}

// The leading ":" makes getopt report a missing value as ':' rather than
// '?', and keeps it from printing messages of its own.
const char* ShortOptions()
{
    static const std::string shortOptions = [] {
        std::string letters = ":";
        for (const OptionRow& row : OptionTable())
            if (row.shortName != 0)
                letters += std::string(1, row.shortName) + (row.valueName != nullptr ? ":" : "");
        return letters;
    }();
    return shortOptions.c_str();
}

// The option as the user wrote it, for the error line.
std::string OptionName(int argc, char** argv, int shortOption)
{
    // getopt has already stepped past the option, so it stands at optind - 1. Returning that
    // argument keeps a shortened long option as it was typed. It also keeps the values from 0x100
    // up away from the cast below, which would cut them to a meaningless character.
    if (optind - 1 >= 0 && optind - 1 < argc && std::strncmp(argv[optind - 1], "--", 2) == 0)
        return argv[optind - 1];
    // For a short option the letter is rebuilt from the code, since argv may hold a group: with
    // "-qt" as the last argument, the option lacking its value is reported as "-t".
    return std::string("-") + static_cast<char>(shortOption);
}

// The first argument that names a command, for the hint after an option
// error, which getopt reports before the arguments are sorted out.
std::string NamedCommand(int argc, char** argv)
{
    // Starts at 1 to pass over the program's own name. Options can stay in the scan, as no command
    // name begins with a dash.
    for (int i = 1; i < argc; ++i)
        if (FindCommand(argv[i]) != nullptr)
            return argv[i];
    // HelpHint answers an empty name with the hint for the whole program.
    return std::string();
}

// Keeps one option getopt has read, the option row's way; false with `error`
// when it is refused as it stands.
bool StoreOption(const OptionRow& row, std::set<CliOption>& given, CliOptions& options, std::string& error)
{
    const std::string name = std::string("--") + row.name;
    // Each option once: a second value would silently replace the first.
    if (!given.insert(row.id).second) {
        error = "option " + name + " is given twice";
        return false;
    }
    // "--log --quiet" lacks the log's name rather than naming a file
    // "--quiet"; a name or a path given empty is a slip, refused alike.
    if (optarg != nullptr &&
        (std::strncmp(optarg, "--", 2) == 0 || (row.emptyIsMissing && optarg[0] == '\0'))) {
        error = "option " + name + " needs a value";
        return false;
    }
    return row.store(options, optarg, error);
}

// Reads the options into `options` and the rest into `positional`.
bool ReadOptions(int argc, char** argv, CliOptions& options, std::set<CliOption>& given,
                 std::vector<std::string>& positional, std::string& error)
{
    // 0 rather than 1: glibc then starts afresh, forgetting where it was in
    // the argument vector of an earlier call.
    optind = 0;
    opterr = 0;
    int code = 0;
    while ((code = getopt_long(argc, argv, ShortOptions(), LongOptions(), nullptr)) != -1) {
        if (code == ':') {
            error = "option " + OptionName(argc, argv, optopt) + " needs a value";
            return false;
        }
        const OptionRow* row = OptionWithCode(code);
        if (row == nullptr) {
            // optopt is 0 for an unknown long option; argv then holds it.
            if (optopt != 0)
                error = std::string("unknown option -") + static_cast<char>(optopt);
            else
                error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
        if (!StoreOption(*row, given, options, error))
            return false;
    }
    for (int i = optind; i < argc; ++i)
        positional.emplace_back(argv[i]);
    return true;
}

// The refusal of an option the command does not take: an option of one or
// two commands names them, one of many the command it was given to.
std::string Refusal(const OptionRow& option, const std::string& command)
{
    const std::vector<std::string> takers = CommandsTaking(option.id);
    const std::string name = std::string("--") + option.name;
    if (takers.size() == 1)
        return name + " applies to " + takers[0] + " only";
    if (takers.size() == 2)
        return name + " applies to " + takers[0] + " and " + takers[1] + " only";
    return name + " does not apply to " + command;
}

// The command's firmware file: the one argument after the command, when it
// takes one.
bool TakeFile(const CommandRow& command, const std::vector<std::string>& positional, CliOptions& options,
              std::string& error)
{
    const size_t expected = command.takesFile ? 2 : 1;
    if (positional.size() < expected) {
        error = options.command + " needs a firmware file";
        return false;
    }
    if (positional.size() > expected) {
        error = "unexpected argument \"" + positional[expected] + "\"";
        return false;
    }
    if (command.takesFile)
        options.file = positional[1];
    if (options.file.empty() && command.takesFile) {
        error = "the firmware file name is empty";
        return false;
    }
    return true;
}

// The options given against the command's row: the ones it needs, then in
// table order each given one it does not take, or what else that one asks.
bool CheckAgainstRow(const CommandRow& command, const std::set<CliOption>& given, const CliOptions& options,
                     std::string& error)
{
    for (const OptionCell& cell : command.options)
        if (cell.take == Take::kNeeded && given.count(cell.option) == 0) {
            error = options.command + " needs --" + OptionOf(cell.option).name;
            return false;
        }
    for (const OptionRow& option : OptionTable()) {
        if (given.count(option.id) == 0)
            continue;
        if (!Takes(command, option.id)) {
            error = Refusal(option, options.command);
            return false;
        }
        if (option.check != nullptr && !option.check(options, error))
            return false;
    }
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, CliOptions& options, std::string& error)
{
    options = CliOptions();
    std::set<CliOption> given;
    std::vector<std::string> positional;
    if (!ReadOptions(argc, argv, options, given, positional, error)) {
        options.command = NamedCommand(argc, argv);
        return false;
    }
    if (options.version || (options.help && positional.empty()))
        return true;

    if (positional.empty()) {
        error = "no command given";
        return false;
    }
    const CommandRow* command = FindCommand(positional[0]);
    if (command == nullptr) {
        error = "unknown command \"" + positional[0] + "\"";
        return false;
    }
    options.command = positional[0];
    // The command's own help, whatever else the line holds.
    if (options.help)
        return true;
    return TakeFile(*command, positional, options, error) && CheckAgainstRow(*command, given, options, error);
}
