// The --help texts, written from the command and option tables: the
// program's overview, and each command's usage, description and options.
#include "cli/command_table.h"
#include "cli/options.h"

namespace {

const char kProgram[] = "quellbrook-upgrader-cli";

// Where the texts of the option lines start, in a command's help and in the
// program's list of options.
constexpr size_t kOptionColumn = 21;
// Where the texts start in the program's list of commands.
constexpr size_t kCommandColumn = 26;

// `left`, then the lines of `text` from `column` on. A `left` too long for
// the column is followed by a one-line text after two spaces; a longer text
// then starts on the next line.
std::string Columns(const std::string& left, const std::string& text, size_t column)
{
    const bool oneLine = text.find('\n') == std::string::npos;
    std::string lines = left;
    if (left.size() + 2 <= column)
        lines.append(column - left.size(), ' ');
    else if (oneLine)
        lines += "  ";
    else
        lines += "\n" + std::string(column, ' ');
    for (const char c : text) {
        lines += c;
        if (c == '\n')
            lines.append(column, ' ');
    }
    return lines + "\n";
}

// "--log FILE": the option and its value as the usage lines write them.
std::string Spelled(const OptionRow& option)
{
    std::string spelled = std::string("--") + option.name;
    if (option.valueName != nullptr)
        spelled += std::string(" ") + option.valueName;
    return spelled;
}

std::string OptionLine(const OptionRow& option, const char* text)
{
    const std::string flag = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    return Columns("  " + flag + Spelled(option), text, kOptionColumn);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names)
{
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return listed;
}

// "upgrade --type T [--repeat]": the command and the options its row shows.
std::string UsageOf(const CommandRow& command)
{
    std::string usage = command.name;
    bool alternative = false;  // the option before asked for this one as its alternative
    for (const OptionCell& cell : command.options) {
        if (cell.take == Take::kOptional)
            continue;
        const std::string spelled = Spelled(OptionOf(cell.option));
        if (cell.take == Take::kNeeded)
            usage += " " + spelled;
        else
            usage += (alternative ? "|" : " [") + spelled + (cell.take == Take::kListedOrNext ? "" : "]");
        alternative = cell.take == Take::kListedOrNext;
    }
    return usage;
}

std::string CommandHelp(const CommandRow& command)
{
    std::string help = std::string("Usage: ") + kProgram + " " + UsageOf(command) + " [OPTIONS]"
                       + (command.takesFile ? " FILE" : "") + "\n\n" + command.about + "\nOptions:\n";
    for (const OptionCell& cell : command.options) {
        const OptionRow& option = OptionOf(cell.option);
        help += OptionLine(option, cell.help != nullptr ? cell.help : option.help);
    }
    for (const OptionRow& option : OptionTable())
        if (option.scope == OptionScope::kEveryCommand)
            help += OptionLine(option, option.help);
    return help + "\nExit codes, signals and environment: " + kProgram + " --help\n";
}

// "prepare --type T FILE   read FILE ...", then the lines of its options.
std::string CommandSummary(const CommandRow& command)
{
    std::string head = command.name;
    if (const OptionCell* type = CellOf(command, CliOption::kType))
        head += type->take == Take::kNeeded ? " --type T" : " [--type T]";
    if (command.takesFile)
        head += " FILE";
    std::string summary = Columns("  " + head, command.summary, kCommandColumn);
    for (const SummaryLine& line : command.summaryOptions)
        summary += Columns("          [" + Spelled(OptionOf(line.option)) + "]", line.text, kCommandColumn);
    return summary;
}

// An option of one command or a few: "see" and their names.
std::string OverviewOf(const OptionRow& option)
{
    if (option.overview != nullptr)
        return option.overview;
    if (option.scope == OptionScope::kCommand)
        return "see " + Listed(CommandsTaking(option.id));
    return option.help;
}

const char kProgramAbout[] =
    "Usage: quellbrook-upgrader-cli [OPTIONS] COMMAND [FILE]\n"
    "\n"
    "Upgrades the firmware of an I2C device on sensor port 1 of an NXT brick\n"
    "connected by USB, with the same steps and texts as the window program.\n"
    "\n"
    "Commands:\n";

const char kProgramEnd[] =
    "\n"
    "Results go to standard output; messages, errors and progress to standard\n"
    "error.\n"
    "\n"
    "Signals: Ctrl-C (SIGINT), SIGTERM and SIGHUP cancel the device search. Once\n"
    "the transfer has started they are deferred: the upgrade is finished and\n"
    "its checksum read, then the program ends with the upgrade's exit code, so\n"
    "a device is never left half written. SIGPIPE is ignored: a reader of the\n"
    "output that goes away changes neither the upgrade nor the exit code.\n"
    "\n"
    "Exit codes:\n"
    "  0    success\n"
    "  2    bad input: options, device type, config file or firmware file, or an\n"
    "       output file that is the same file as an input or another output\n"
    "  3    no NXT: none found, none of the --nxt given, or its firmware or\n"
    "       battery refused, or lost during the device search\n"
    "  4    no device detected\n"
    "  5    transfer failed: device not responding or too many failures\n"
    "  6    device checksum unexpected or unreadable\n"
    "  7    diagnose --out could not write the report or the trace whole\n"
    "  130  device search cancelled by Ctrl-C (129 by SIGHUP, 143 by SIGTERM)\n"
    "  upgrade --repeat ends with 0 when every upgrade succeeded, else with 5\n"
    "  when a transfer failed, else 6.\n"
    "\n"
    "Environment:\n"
    "  NXT_SIMULATOR  \"demo\" or a scenario file: use a simulated NXT and device\n"
    "  NXT_TRACE      file to write every telegram to\n"
    "  NXT_SIM_MEMORY file the simulated device writes its memory to\n"
    "  NXT_USB_TIMEOUT_MS  USB write and reply timeout in ms (1 to 60000; meant\n"
    "                 for tests)\n"
    "  XDG_CONFIG_HOME  where the user's zandrel.cfg is looked for (default:\n"
    "                 ~/.config)\n";

std::string ProgramHelp()
{
    std::string help = kProgramAbout;
    for (const CommandRow& command : CommandTable())
        help += CommandSummary(command);
    help += "COMMAND --help shows what a command does and takes.\n\nOptions:\n";
    for (const OptionRow& option : OptionTable())
        help += OptionLine(option, OverviewOf(option).c_str());
    return help + kProgramEnd;
}

}  // namespace

std::string HelpText(const std::string& command)
{
    if (const CommandRow* row = FindCommand(command))
        return CommandHelp(*row);
    return ProgramHelp();
}

std::string HelpHint(const std::string& command)
{
    const std::string program = kProgram;
    const std::string call = FindCommand(command) != nullptr ? program + " " + command : program;
    return "Try '" + call + " --help' for more information.\n";
}
