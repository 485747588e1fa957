// The command-line program as a user or a script meets it: each command's
// result, messages and exit code on its main paths and its failures, signals
// during the search and during the transfer, a reader of its output that
// goes away, the progress line in a terminal, outside files that are not
// regular files, repeated upgrades of a box of devices, and the dry run's
// lines against what a device received.
#include "cli/command_table.h"
#include "cli/options.h"
#include "tests/cli/child_process.h"
#include "tests/support/case_names.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kConfig[] =
    "# test device types\n"
    "'A:Alpha:02:42:FC:3FF0:01:5128001000000000\n"
    "'B:Bravo:02:42:FC:3FF0:01:5228001000000000\n"
    "'N:NoSum:02:00:FC:3FF0:00:5128001000000000\n"
    "'K:Blinky:02:42:FC:3F80:08:1F308A00C02F0000\n"
    "'X:Tail\n";

// One data record at 0, a GOTO and three NOPs, whose bytes the type's start
// bytes replace; with Alpha's (a GOTO, a BCF and two NOPs) they make the
// device checksum come to 5a5a.
const char kTinyHex[] = ":080000000028000000000000D0\n:00000001FF\n";
const char kBadChecksumHex[] = ":080000000028000000000000D1\n:00000001FF\n";

// The device of type A, there at once and waiting in its bootloader.
const char kDevicePresent[] =
    "device.id = A\n"
    "device.plug_in_after_first_query = no\n"
    "device.plug_in_at_ms = 0\n"
    "device.bootloader_window_ms = 0\n";

// The device of type A, whose bootloader hands over to its (empty) firmware
// at once.
const char kDeviceRunning[] =
    "device.id = A\ndevice.plug_in_after_first_query = no\ndevice.bootloader_window_ms = 1\n";

const char kUpgraded[] = "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5a";

// The simulated device's memory dump after tiny.hex went into an Alpha: the
// first row with the start bytes, the boot row with the file's first bytes.
const char kTinyInAlpha[] =
    ":100000005128001000000000FFFFFFFFFFFFFFFF6F\n"
    ":103FF000FFFFFFFFFFFFFFFF0028000000000000A1\n"
    ":00000001FF\n";

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write("zandrel.cfg", kConfig);
        Write("tiny.hex", kTinyHex);
        Write("bad.hex", kBadChecksumHex);
    }

    std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }

    std::string Path(const std::string& name) const { return folder_.PathOf(name); }

    // The built program, on the simulated brick of `scenario` (none: no
    // NXT_SIMULATOR), with its telegrams traced to trace.txt.
    std::vector<std::string> Environment(const std::string& scenario) const
    {
        std::vector<std::string> environment = {"NXT_TRACE=" + Path("trace.txt")};
        if (!scenario.empty())
            environment.push_back("NXT_SIMULATOR=" + Path(scenario));
        return environment;
    }

    ProcessResult Cli(const std::vector<std::string>& arguments, const std::string& scenario = "")
    {
        std::vector<std::string> command = {QB_CLI_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProcess(command, Environment(scenario), folder_.Path());
    }

    // The program on the virtual clock with a box of `devices` devices, or
    // with 0 the scenario's one device and nobody at the port; `runOptions`
    // go to the runner (--interrupt-at-ms T: Ctrl-C at virtual time T),
    // `environment` to the program.
    ProcessResult SimRun(const std::string& scenarioText, const std::vector<std::string>& arguments, int devices = 1,
                         const std::vector<std::string>& runOptions = {},
                         const std::vector<std::string>& environment = {})
    {
        Write("box.scenario", scenarioText);
        std::vector<std::string> command = {QB_CLI_SIM_RUN, "--scenario", Path("box.scenario"), "--received",
                                            Path("received.txt"), "--telegrams", Path("telegrams.txt"), "--elapsed",
                                            Path("elapsed.txt")};
        if (devices > 0)
            command.insert(command.end(), {"--devices", std::to_string(devices)});
        command.insert(command.end(), runOptions.begin(), runOptions.end());
        command.push_back("--");
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProcessResult result = RunProcess(command, environment, folder_.Path());
        // The simulated operator gave up waiting for a device: whatever else
        // the test checks, the run went wrong, and this says how.
        if (result.err.find("cli_sim_run: ") != std::string::npos)
            ADD_FAILURE() << result.err;
        return result;
    }

    // The virtual milliseconds the last SimRun took.
    long Elapsed() const { return std::atol(FileText(Path("elapsed.txt")).c_str()); }

    // Whether the program sent anything at all to a brick.
    bool SentAnything() const { return access(Path("trace.txt").c_str(), F_OK) == 0 && !FileText(Path("trace.txt")).empty(); }

    TemporaryFolder folder_;
};

// Every command line that is refused before anything is read or sent: a
// one-line reason and where to read more (the command's own help when the
// line names one), exit code 2, and no telegram.
TEST_F(CliTest, BadCommandLinesAreRefusedInOneLineBeforeConnecting)
{
    Write("present.scenario", kDevicePresent);
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
        const char* help;  // what the hint tells to run
    } cases[] = {
        {{}, "no command given", ""},
        {{"flash"}, "unknown command \"flash\"", ""},
        {{"flash", "--help"}, "unknown command \"flash\"", ""},
        {{"--bogus", "types"}, "unknown option --bogus", " types"},
        {{"-x", "types"}, "unknown option -x", " types"},
        {{"upgrade", "tiny.hex", "--type"}, "option --type needs a value", " upgrade"},
        {{"upgrade", "--type", "0"}, "upgrade needs a firmware file", " upgrade"},
        {{"upgrade", "tiny.hex"}, "upgrade needs --type", " upgrade"},
        {{"checksum"}, "checksum needs --type", " checksum"},
        {{"types", "--type", "0"}, "--type does not apply to types", " types"},
        {{"check", "extra"}, "unexpected argument \"extra\"", " check"},
        {{"upgrade", "-t", "0", "--lines", "tiny.hex"}, "--lines applies to prepare only", " upgrade"},
        {{"prepare", "-t", "0", "--repeat", "tiny.hex"}, "--repeat applies to upgrade only", " prepare"},
        {{"upgrade", "-t", "0", "--explain", "tiny.hex"}, "--explain applies to prepare only", " upgrade"},
        {{"prepare", "-t", "0", "--lines", "--explain", "tiny.hex"}, "--lines and --explain exclude each other",
         " prepare"},
        {{"check", "--quiet", "--verbose"}, "--quiet and --verbose exclude each other", " check"},
        {{"upgrade", "-t", "0", "--pace", "quick", "tiny.hex"}, "--pace takes standard or fast", " upgrade"},
        {{"upgrade", "-t", "0", "tiny.hex", "--pace"}, "option --pace needs a value", " upgrade"},
        {{"check", "--pace", "fast"}, "--pace applies to upgrade only", " check"},
        {{"check", "--out", "report.txt"}, "--out applies to diagnose only", " check"},
        {{"diagnose", "--out", ""}, "the report file name is empty", " diagnose"},
        {{"check", "--nxt", ""}, "option --nxt needs a value", " check"},
        {{"check", "--nxt", "SixteenCharacter"},
         "--nxt \"SixteenCharacter\" is neither an NXT's name (at most 15 characters) nor a Bluetooth address",
         " check"},
        {{"bricks", "--nxt", "Alpha"}, "--nxt does not apply to bricks", " bricks"},
        {{"prepare", "--nxt", "Alpha", "-t", "0", "tiny.hex"}, "--nxt does not apply to prepare", " prepare"},
        {{"upgrade", "-t", "0", "--log", "", "tiny.hex"}, "option --log needs a value", " upgrade"},
        {{"check", "--log", "upgrades.log"}, "--log applies to upgrade only", " check"},
        {{"check", "--dry-run"}, "--dry-run applies to upgrade only", " check"},
        {{"upgrade", "--dry-run", "-r", "-t", "0", "tiny.hex"}, "--dry-run and --repeat exclude each other", " upgrade"},
        {{"upgrade", "--dry-run", "--log", "x.log", "-t", "0", "tiny.hex"}, "--dry-run and --log exclude each other",
         " upgrade"},
        // A second value would silently replace the first.
        {{"check", "-t", "0", "--type", "1"}, "option --type is given twice", " check"},
        {{"upgrade", "-t", "0", "--log", "a.log", "--log=b.log", "tiny.hex"}, "option --log is given twice", " upgrade"},
        {{"check", "-q", "--quiet"}, "option --quiet is given twice", " check"},
        // A value that is the next option is a missing value, not a file
        // named "--quiet".
        {{"upgrade", "-t", "0", "--log", "--quiet", "tiny.hex"}, "option --log needs a value", " upgrade"},
        {{"check", "--type", "--verbose"}, "option --type needs a value", " check"},
        {{"diagnose", "-o", "--nxt", "Alpha"}, "option --out needs a value", " diagnose"},
        {{"types", "--config", ""}, "option --config needs a value", " types"},
        {{"bricks", "--config", "zandrel.cfg"}, "--config does not apply to bricks", " bricks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessResult result = Cli(c.arguments, "present.scenario");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, std::string("quellbrook-upgrader-cli: ") + c.reason + "\nTry 'quellbrook-upgrader-cli"
                                  + c.help + " --help' for more information.\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(SentAnything());
}

// Refused on what the config and the file say, still before the NXT is
// spoken to.
TEST_F(CliTest, BadTypesConfigsAndFilesAreRefusedBeforeConnecting)
{
    Write("present.scenario", kDevicePresent);
    const struct {
        std::vector<std::string> arguments;
        std::string err;
        std::string out;
    } cases[] = {
        {{"upgrade", "-t", "Gamma", "tiny.hex"}, "quellbrook-upgrader-cli: no device type named \"Gamma\"\n", ""},
        {{"checksum", "-t", "5"}, "quellbrook-upgrader-cli: no device type with index 5 (0 to 4)\n", ""},
        {{"check", "-t", "12345"}, "quellbrook-upgrader-cli: no device type with index 12345 (0 to 4)\n", ""},
        {{"types", "--config", "missing.cfg"},
         "quellbrook-upgrader-cli: cannot read the device-type file missing.cfg: No such file or directory\n", ""},
        {{"upgrade", "-t", "0", "none.hex"}, "Can not open the firmware hexfile: " + Path("none.hex") + "\n", ""},
        {{"checksum", "-t", "NoSum----"}, "Checksum feature is not supported on NoSum---- yet.\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProcessResult result = Cli(c.arguments, "present.scenario");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, c.out);
    }

    // A file the reader refuses: its reason, then the window program's
    // status text, both as errors.
    const ProcessResult bad = Cli({"upgrade", "-t", "0", "bad.hex"}, "present.scenario");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(Lines(bad.err).size(), 2u);
    EXPECT_EQ(Lines(bad.err).back(), "Error in firmware file. File processing cancelled.");
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(SentAnything());
}

TEST_F(CliTest, HelpAndVersion)
{
    const ProcessResult help = Cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: quellbrook-upgrader-cli", 0), 0u);
    EXPECT_NE(help.out.find("Exit codes:\n  0    success\n  2    bad input"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProcessResult version = Cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quellbrook-upgrader-cli 1.17\n");

    // Each command's own help, wherever --help stands and whatever else the
    // line holds.
    for (const char* command : {"types", "prepare", "check", "checksum", "upgrade", "bricks", "diagnose"}) {
        SCOPED_TRACE(command);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{command, "--help"}, {"-h", command, "--lines", "x.hex", "y.hex"}}) {
            const ProcessResult own = Cli(arguments);
            EXPECT_EQ(own.exitCode, 0);
            EXPECT_EQ(FirstLine(own.out).rfind(std::string("Usage: quellbrook-upgrader-cli ") + command + " ", 0), 0u);
            EXPECT_NE(own.out.find("  -h, --help         show this text\n"), std::string::npos);
            EXPECT_EQ(own.err, "");
        }
    }
}

// The parser's verdict on one command line, read in-process.
struct Parsed {
    bool accepted;
    std::string error;
};

Parsed Parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "quellbrook-upgrader-cli");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    CliOptions options;
    Parsed parsed;
    parsed.accepted = ParseOptions(static_cast<int>(arguments.size()), argv.data(), options, parsed.error);
    return parsed;
}

// "--pace standard": the option as a line would give it, with a value it
// takes where it takes one.
std::vector<std::string> Given(const OptionRow& option)
{
    const std::map<std::string, std::string> values = {{"pace", "standard"}};
    std::vector<std::string> given = {std::string("--") + option.name};
    if (option.valueName != nullptr)
        given.push_back(values.count(option.name) != 0 ? values.at(option.name) : "x");
    return given;
}

// A line for `command` that it accepts: its file and the options it needs,
// all but `without`.
std::vector<std::string> LineFor(const CommandRow& command, const OptionRow* without = nullptr)
{
    std::vector<std::string> line = {command.name};
    for (const OptionCell& cell : command.options)
        if (cell.take == Take::kNeeded && (without == nullptr || cell.option != without->id)) {
            const std::vector<std::string> given = Given(OptionOf(cell.option));
            line.insert(line.end(), given.begin(), given.end());
        }
    if (command.takesFile)
        line.push_back("f.hex");
    return line;
}

// The rows hang together: every option has its row at its own place, each
// option of a command is taken by one at least, a command lists an option
// once, and the program's help lists under a command only what it takes.
TEST(CliTable, RowsNameOnlyOptionsTheyMayTake)
{
    for (size_t i = 0; i < OptionTable().size(); ++i) {
        const OptionRow& option = OptionTable()[i];
        SCOPED_TRACE(option.name);
        EXPECT_EQ(static_cast<size_t>(option.id), i);
        EXPECT_EQ(&OptionOf(option.id), &option);
        EXPECT_NE(option.store, nullptr);
        EXPECT_EQ(CommandsTaking(option.id).empty(), option.scope != OptionScope::kCommand);
    }
    EXPECT_EQ(OptionTable().size(), static_cast<size_t>(CliOption::kVersion) + 1);
    for (const CommandRow& command : CommandTable()) {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(FindCommand(command.name), &command);
        EXPECT_NE(command.run, nullptr);
        std::set<CliOption> listed;
        for (const OptionCell& cell : command.options) {
            EXPECT_TRUE(listed.insert(cell.option).second) << OptionOf(cell.option).name << " twice";
            EXPECT_EQ(OptionOf(cell.option).scope, OptionScope::kCommand) << OptionOf(cell.option).name;
        }
        for (const SummaryLine& line : command.summaryOptions)
            EXPECT_TRUE(CellOf(command, line.option) != nullptr) << OptionOf(line.option).name;
    }
    EXPECT_EQ(FindCommand("flash"), nullptr);
}

// For every command and every option: one it does not take is refused with
// the line that says where it applies, one it takes passes the parser, and
// one it needs is asked for.
TEST(CliTable, EachCommandTakesTheOptionsOfItsRowAndRefusesTheRest)
{
    for (const CommandRow& command : CommandTable()) {
        SCOPED_TRACE(command.name);
        EXPECT_TRUE(Parse(LineFor(command)).accepted) << Parse(LineFor(command)).error;
        for (const OptionRow& option : OptionTable()) {
            SCOPED_TRACE(option.name);
            // A needed option is on the line already; the line without it is
            // the one to try.
            const OptionCell* cell = CellOf(command, option.id);
            if (cell != nullptr && cell->take == Take::kNeeded) {
                const Parsed without = Parse(LineFor(command, &option));
                EXPECT_FALSE(without.accepted);
                EXPECT_EQ(without.error, std::string(command.name) + " needs --" + option.name);
                continue;
            }
            std::vector<std::string> line = LineFor(command);
            const std::vector<std::string> given = Given(option);
            line.insert(line.begin() + 1, given.begin(), given.end());
            const Parsed parsed = Parse(line);
            if (Takes(command, option.id)) {
                EXPECT_TRUE(parsed.accepted) << parsed.error;
                EXPECT_EQ(parsed.error, "");
                continue;
            }
            const std::vector<std::string> takers = CommandsTaking(option.id);
            std::string where = std::string("--") + option.name + " does not apply to " + command.name;
            if (takers.size() == 1)
                where = std::string("--") + option.name + " applies to " + takers[0] + " only";
            else if (takers.size() == 2)
                where = std::string("--") + option.name + " applies to " + takers[0] + " and " + takers[1] + " only";
            EXPECT_FALSE(parsed.accepted);
            EXPECT_EQ(parsed.error, where);
        }
    }
}

// The --long names of the option lines of a help text's "Options:" part, in
// their order.
std::vector<std::string> OptionLinesOf(const std::string& help)
{
    const std::regex optionLine("^  (?:-[a-zA-Z], |    )--([a-z-]+)");
    std::vector<std::string> names;
    bool inOptions = false;
    for (const std::string& line : Lines(help)) {
        if (line == "Options:")
            inOptions = true;
        else if (line.empty())
            inOptions = false;
        std::smatch match;
        if (inOptions && std::regex_search(line, match, optionLine))
            names.push_back(match[1]);
    }
    return names;
}

// Every --name a text writes.
std::set<std::string> OptionsNamedIn(const std::string& text)
{
    const std::regex named("--([a-z][a-z-]*)");
    std::set<std::string> names;
    for (std::sregex_iterator at(text.begin(), text.end(), named), end; at != end; ++at)
        names.insert((*at)[1]);
    return names;
}

// Each command's help lists exactly the options of its row and then the
// ones every command takes, and its usage line names no other; the
// program's help lists every option once and, under each command, only
// options that command takes.
TEST(CliTable, HelpListsEachOptionUnderTheCommandsThatTakeIt)
{
    std::vector<std::string> everyCommand;
    for (const OptionRow& option : OptionTable())
        if (option.scope == OptionScope::kEveryCommand)
            everyCommand.emplace_back(option.name);
    for (const CommandRow& command : CommandTable()) {
        SCOPED_TRACE(command.name);
        const std::string help = HelpText(command.name);
        std::vector<std::string> expected;
        for (const OptionCell& cell : command.options)
            expected.emplace_back(OptionOf(cell.option).name);
        expected.insert(expected.end(), everyCommand.begin(), everyCommand.end());
        EXPECT_EQ(OptionLinesOf(help), expected);
        const std::string usage = FirstLine(help);
        for (const std::string& name : OptionsNamedIn(usage))
            EXPECT_TRUE(std::find(expected.begin(), expected.end(), name) != expected.end()) << name;
        for (const OptionCell& cell : command.options) {
            const std::string spelled = std::string("--") + OptionOf(cell.option).name;
            const bool bare = usage.find(" " + spelled) != std::string::npos;
            EXPECT_EQ(bare, cell.take == Take::kNeeded) << spelled;
        }
    }

    const std::string program = HelpText("");
    std::vector<std::string> all;
    for (const OptionRow& option : OptionTable())
        all.emplace_back(option.name);
    EXPECT_EQ(OptionLinesOf(program), all);
    // The list of commands: a line at two spaces names a command, a deeper
    // one goes on with it.
    const size_t commandsAt = program.find("Commands:\n");
    const std::string commands = program.substr(commandsAt, program.find("COMMAND --help") - commandsAt);
    const CommandRow* current = nullptr;
    for (const std::string& line : Lines(commands)) {
        if (line.rfind("  ", 0) != 0)
            continue;
        if (line[2] != ' ') {
            current = FindCommand(line.substr(2, line.find(' ', 2) - 2));
            ASSERT_NE(current, nullptr) << line;
        }
        const std::string head = line.substr(0, 26);
        for (const std::string& name : OptionsNamedIn(head)) {
            const OptionRow* option = nullptr;
            for (const OptionRow& row : OptionTable())
                if (name == row.name)
                    option = &row;
            ASSERT_NE(option, nullptr) << line;
            EXPECT_TRUE(Takes(*current, option->id)) << line;
        }
    }
}

// The layout the help is written in: the usage lines with what is needed,
// what is optional and what is an alternative, and text in its column
// after a name that fits, two spaces after a long one, or below it.
TEST(CliTable, HelpLinesKeepTheirColumns)
{
    const struct {
        const char* command;
        const char* usage;
    } usages[] = {
        {"types", "types [OPTIONS]"},
        {"prepare", "prepare --type T [--lines|--explain] [OPTIONS] FILE"},
        {"check", "check [--type T] [OPTIONS]"},
        {"checksum", "checksum --type T [OPTIONS]"},
        {"upgrade", "upgrade --type T [--repeat] [OPTIONS] FILE"},
        {"diagnose", "diagnose [--type T] [--out FILE] [--scenario-out FILE] [--nxt NXT] [OPTIONS]"},
        {"bricks", "bricks [OPTIONS]"},
    };
    for (const auto& c : usages)
        EXPECT_EQ(FirstLine(HelpText(c.command)), std::string("Usage: quellbrook-upgrader-cli ") + c.usage);

    const std::string diagnose = HelpText("diagnose");
    EXPECT_NE(diagnose.find("\n  -o, --out FILE     also write the report to FILE, and the telegram trace of\n"
                            "                     the run to FILE.trace"),
              std::string::npos);
    EXPECT_NE(diagnose.find("\n      --scenario-out FILE\n                     also write the brick as measured"),
              std::string::npos);
    EXPECT_NE(diagnose.find("\n      --nxt NXT      the NXT to ask (see \"bricks\")\n"), std::string::npos);
    const std::string program = HelpText("");
    for (const char* lines : {
             "\n  prepare --type T FILE   read FILE and prepare it for type T\n"
             "          [--lines]       print every line an upgrade would send instead\n",
             "\n          [--pace PACE]   fast (the default, slowing down if the device\n"
             "                          needs it) or standard\n",
             "\n  diagnose [--type T]     report what the NXT and port 1 are and how they\n"
             "          [--out FILE]    behave; also into FILE, with the trace\n",
             "\n  -c, --config PATH  device-type file (default: the first zandrel.cfg found in\n",
             "\n      --scenario-out FILE  see diagnose\n",
             "\n  -V, --version      show the version\n",
         })
        EXPECT_NE(program.find(lines), std::string::npos) << lines;
}

TEST_F(CliTest, TypesListsTheTableAsRead)
{
    const ProcessResult result = Cli({"types"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "index\tid\tname\ti2cAddress\tchecksumRegister\tbootloaderAddress\tbootStart\tbootLines\tstartBytes\t"
              "startBytesGoto\n"
              "0\t'A'\tAlpha\t02\t42\tFC\t3FF0\t01\t5128001000000000\tyes\n"
              "1\t'B'\tBravo\t02\t42\tFC\t3FF0\t01\t5228001000000000\tyes\n"
              "2\t'N'\tNoSum----\t02\t00\tFC\t3FF0\t00\t5128001000000000\tyes\n"
              "3\t'K'\tBlinky\t02\t42\tFC\t3F80\t08\t1F308A00C02F0000\tyes\n"
              "4\t'X'\tTail\\n----\t00\t00\tFC\tFFFF\t00\tFFFFFFFFFFFFFFFF\tno\n");
    EXPECT_EQ(result.err, "");

    Write("other.cfg", "'Q:Quebec:10:00:F0:1000:01:0000000000000000\n");
    const ProcessResult other = Cli({"types", "--config", "other.cfg"});
    EXPECT_EQ(Lines(other.out).at(1), "0\t'Q'\tQuebec\t10\t00\tF0\t1000\t01\t0000000000000000\tno");

    // A NUL ends the name; the row is shown whole.
    Write("nul.cfg", std::string("'Q:Que\0bec:10:00:F0:1000:01:5128001000000000\n", 45));
    const ProcessResult nul = Cli({"types", "--config", "nul.cfg"});
    EXPECT_EQ(Lines(nul.out).at(1), "0\t'Q'\tQue\t10\t00\tF0\t1000\t01\t5128001000000000\tyes");
}

// Start bytes that hold no GOTO, whether the field says so or a typo made
// them so, are read by the field rules and warned of: in types by their
// column, and before an upgrade, which goes on.
TEST_F(CliTest, StartBytesWithoutAGotoAreWarnedOfInTypesAndBeforeAnUpgrade)
{
    Write("typos.cfg", "'A:Letters:02:42:FC:3FF0:01:ZZZZ001000000000\n"   // 00 for each ZZ
                       "'A:Short:02:42:FC:3FF0:01:512800100000\n"         // too few digits: FF x 8
                       "'A:Plain:02:42:FC:3FF0:01:5138000000000000\n"     // four words, none a GOTO
                       "'A:Fine:02:42:FC:3FF0:01:5128001000000000\n");
    const ProcessResult types = Cli({"types", "--config", "typos.cfg"});
    const std::vector<std::string> rows = Lines(types.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].substr(rows[1].rfind('\t') - 16), "0000001000000000\tno");
    EXPECT_EQ(rows[2].substr(rows[2].rfind('\t') - 16), "FFFFFFFFFFFFFFFF\tno");
    EXPECT_EQ(rows[3].substr(rows[3].rfind('\t') - 16), "5138000000000000\tno");
    EXPECT_EQ(rows[4].substr(rows[4].rfind('\t') - 16), "5128001000000000\tyes");

    for (const char* type : {"Letters", "Short", "Plain"}) {
        SCOPED_TRACE(type);
        const ProcessResult upgrade = SimRun(kDevicePresent, {"upgrade", "-q", "--config", "typos.cfg", "-t", type, "tiny.hex"});
        EXPECT_EQ(FirstLine(upgrade.err), std::string("the start bytes of ") + type +
                                              " hold no jump into the bootloader: a device upgraded with them would "
                                              "not reach its bootloader again; check typos.cfg");
        EXPECT_NE(upgrade.out.find("Firmware Upgrade complete."), std::string::npos) << upgrade.out;
    }
    const ProcessResult fine = SimRun(kDevicePresent, {"upgrade", "-q", "--config", "typos.cfg", "-t", "Fine", "tiny.hex"});
    EXPECT_EQ(fine.exitCode, 0);
    EXPECT_EQ(fine.err, "");
}

// Without --config the device types come from the first place that holds
// them: the working folder, the user's config folder (XDG_CONFIG_HOME, else
// ~/.config), the system's, the sample installed beside the program. Which
// was read, or every place looked at, is said; bricks needs none.
TEST_F(CliTest, DeviceTypesComeFromTheFirstPlaceThatHoldsThem)
{
    for (const char* path : {"run", "home", "home/.config", "home/.config/quellbrook-upgrader", "xdg",
                             "xdg/quellbrook-upgrader", "prefix", "prefix/bin", "prefix/share",
                             "prefix/share/quellbrook-upgrader"})
        ASSERT_EQ(0, mkdir(Path(path).c_str(), 0755));
    // A copy of the program, installed as in PREFIX/bin beside its sample.
    const std::string installed = Path("prefix/bin/quellbrook-upgrader-cli");
    {
        std::ifstream from(QB_CLI_PROGRAM, std::ios::binary);
        std::ofstream to(installed, std::ios::binary);
        to << from.rdbuf();
    }
    ASSERT_EQ(0, chmod(installed.c_str(), 0755));
    const std::string working = Path("run/zandrel.cfg");
    const std::string xdg = Path("xdg/quellbrook-upgrader/zandrel.cfg");
    const std::string home = Path("home/.config/quellbrook-upgrader/zandrel.cfg");
    const std::string sample = Path("prefix/share/quellbrook-upgrader/zandrel.cfg");
    const bool systemHasNone = access("/etc/quellbrook-upgrader/zandrel.cfg", F_OK) != 0;

    const struct {
        std::vector<std::string> files;  // of working, xdg, home, sample
        bool xdgSet;
        std::string expected;  // the file read; empty: none found
    } cases[] = {
        {{working, xdg, home, sample}, true, working},
        {{xdg, home, sample}, true, xdg},
        {{home, sample}, false, home},
        {{home, sample}, true, sample},  // XDG_CONFIG_HOME set: ~/.config is not looked at
        {{xdg, sample}, false, sample},  // unset: its folder is not
        {{sample}, true, sample},
        {{}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.empty() ? "none" : c.expected);
        for (const std::string& file : {working, xdg, home, sample})
            std::remove(file.c_str());
        for (const std::string& file : c.files)
            folder_.Write(file.substr(folder_.Path().size() + 1), "'Q:From " + file + ":10:00:F0:1000:01\n");
        const std::vector<std::string> environment = {"HOME=" + Path("home"),
                                                      "XDG_CONFIG_HOME=" + (c.xdgSet ? Path("xdg") : "")};
        const ProcessResult types = RunProcess({installed, "types", "--verbose"}, environment, Path("run"));
        if (c.expected.empty()) {
            if (!systemHasNone)
                continue;
            EXPECT_EQ(types.exitCode, 2);
            EXPECT_EQ(types.err, "quellbrook-upgrader-cli: cannot find the device-type file zandrel.cfg; looked at " +
                                     working + ", " + xdg + ", /etc/quellbrook-upgrader/zandrel.cfg, " + sample +
                                     "; --config PATH names another file\n");
            EXPECT_EQ(types.out, "");
            // bricks asks the NXTs only.
            const ProcessResult bricks = RunProcess({installed, "bricks"}, environment, Path("run"));
            EXPECT_EQ(bricks.exitCode, 3);
            EXPECT_EQ(bricks.err, "quellbrook-upgrader-cli: no NXT found on USB\n");
        } else {
            EXPECT_EQ(types.exitCode, 0);
            EXPECT_EQ(types.err, "Device types from " + c.expected + "\n");
            EXPECT_EQ(Lines(types.out).at(1), "0\t'Q'\tFrom " + c.expected + "\t10\t00\tF0\t1000\t01\tFFFFFFFFFFFFFFFF\tno");
        }
    }

    // --config names the one file read, wherever the others are.
    folder_.Write("run/zandrel.cfg", "'W:Working:10:00:F0:1000:01\n");
    const ProcessResult named = RunProcess({installed, "types", "-v", "--config", Path("other.cfg")},
                                           {"HOME=" + Path("home")}, Path("run"));
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_EQ(named.err, "quellbrook-upgrader-cli: cannot read the device-type file " + Path("other.cfg") +
                             ": No such file or directory\n");
}

// Outside text reaches the terminal with its control characters escaped: a
// type's name or the NXT's that holds an escape sequence neither clears the
// screen nor retitles the window.
TEST_F(CliTest, ControlCharactersInOutsideTextAreShownEscaped)
{
    Write("zandrel.cfg", "'A:Clear\x1b[2J\x1b]0;owned\x07\x08\x9b:02:42:FC:3FF0:01:5128001000000000\n");
    const ProcessResult types = Cli({"types"});
    EXPECT_EQ(types.exitCode, 0);
    EXPECT_EQ(Lines(types.out).at(1), "0\t'A'\tClear\\x1B[2J\\x1B]0;owned\\x07\\x08\\u009B\t02\t42\tFC\t3FF0\t01\t5128001000000000\tyes");

    Write("named.scenario", std::string(kDevicePresent) + "brick.name = E\x1b[31mvil\n");
    const ProcessResult bricks = Cli({"bricks"}, "named.scenario");
    EXPECT_EQ(bricks.exitCode, 0);
    EXPECT_EQ(Lines(bricks.out).at(1).substr(0, 13), "E\\x1B[31mvil\t");
    // The type's name in a message.
    const ProcessResult check = Cli({"check"}, "named.scenario");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, " Upgradable device (of type: Clear\\x1B[2J\\x1B]0;owned\\x07\\x08\\u009B) detected on Port 1. "
                         "Disconnect the Device now.\n");
    // A file name too.
    const ProcessResult file = Cli({"prepare", "-t", "0", "no\x1b[2Jsuch.hex"});
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_EQ(file.err, "Can not open the firmware hexfile: " + Path("no\\x1B[2Jsuch.hex") + "\n");
}

TEST_F(CliTest, PrepareReportsTheCountsAndChecksum)
{
    for (const char* type : {"0", "Alpha"}) {
        const ProcessResult result = Cli({"prepare", "--type", type, "tiny.hex"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "File processed (in: 2, prepared: 3, program checksum: 0x5a5a)\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(SentAnything());
}

// A name typed in another letter case chooses its type as long as it names
// one type only; an exact name always wins.
TEST_F(CliTest, TypeNamesMatchInAnyLetterCaseWhenUnambiguous)
{
    Write("cases.cfg", "'A:Alpha:02:42:FC:3FF0:01:5128001000000000\n"
                       "'B:ALPHA:02:42:FC:3FF0:01:5228001000000000\n"
                       "'C:Bravo:02:42:FC:3FF0:01:5228001000000000\n");
    const std::string alphaRow = "File processed (in: 2, prepared: 3, program checksum: 0x5a5a)\n";
    const std::string otherRow = "File processed (in: 2, prepared: 3, program checksum: 0x5a5b)\n";
    const struct {
        const char* type;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {"Alpha", 0, alphaRow, ""},
        {"ALPHA", 0, otherRow, ""},
        {"bRAVO", 0, otherRow, ""},
        {"alpha", 2, "",
         "quellbrook-upgrader-cli: \"alpha\" names 2 device types in other letter cases; give the exact name or the "
         "index (see \"types\")\n"},
        {"Alph", 2, "", "quellbrook-upgrader-cli: no device type named \"Alph\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const ProcessResult result = Cli({"prepare", "--config", "cases.cfg", "-t", c.type, "tiny.hex"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The dry run of a real file (made by gpasm) against the lines that intelhex
// worked out for it independently.
TEST_F(CliTest, PrepareLinesPrintsTheImageInSendingOrder)
{
    const std::string fixtures = QB_FIRMWARE_FIXTURES;
    const ProcessResult result = Cli({"prepare", "--lines", "-t", "Blinky", fixtures + "/blinker.hex"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "File processed (in: 11, prepared: 18, program checksum: 0xec73)\n");

    std::vector<std::string> expected;
    // The block of this file for Blinky's boot area and start bytes.
    std::string file;
    std::string type;
    for (const std::string& line : Lines(FileText(fixtures + "/expected.txt"))) {
        if (line.rfind("file ", 0) == 0)
            file = line;
        else if (line.rfind("type ", 0) == 0)
            type = line;
        else if (file == "file blinker.hex" && type == "type 3F80 08 1F308A00C02F0000" && line.rfind("line ", 0) == 0)
            expected.push_back(line.substr(line.find(':')));
    }
    ASSERT_EQ(expected.size(), 18u);
    EXPECT_EQ(Lines(result.out), expected);
}

// A file refused for what it holds: the window program's texts, then the
// reason with the line it names, for prepare and upgrade alike, and nothing
// sent.
TEST_F(CliTest, ARefusedFileNamesItsReasonAndLine)
{
    Write("present.scenario", kDevicePresent);
    Write("wide.hex", ":020000040000FA\n:080000000028000000000000D0\n:020000040001F9\n:00000001FF\n");
    Write("cut.hex", ":080000000028000000000000D0\n");
    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"wide.hex", "line 3 is an extended address record (type 04) with base 0x0001: the file is built for a larger "
                     "address space, and the data after it would be written at the wrong addresses"},
        {"cut.hex", "the file has no end-of-file record: the file may be cut short"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"prepare", "upgrade"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const ProcessResult result = Cli({command, "-t", "Alpha", c.file}, "present.scenario");
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "Incorrect file format of firmware file: " + Path(c.file) +
                                      "\nquellbrook-upgrader-cli: " + c.reason +
                                      "\nError in firmware file. File processing cancelled.\n");
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_FALSE(SentAnything());
}

// The warnings of an accepted file go to standard error, one a line; the
// explanation follows the result on standard output and ends with them too.
TEST_F(CliTest, PrepareExplainSaysWhatWasDoneWithEachRecord)
{
    const std::string image = std::string(QB_FIRMWARE_FIXTURES) + "/image.hex";
    const std::string bootAreaWarning =
        "the firmware has 128 bytes at 0x3F80 to 0x3FFF, in the boot area that is sent for this device's "
        "bootloader: 120 of them sent as the file has them, 8 replaced by the firmware's first bytes; build the "
        "firmware to leave 0x3F80 to 0x3FFF free, or choose the device type it was built for";
    const std::string regionWarning =
        "the firmware uses 0x3E00 to 0x3E3F, where the bootloader of this device lives; that part is not sent: this "
        "firmware needs a device without a bootloader, or a build that leaves the top 512 bytes free";
    const std::string noGoto =
        "the firmware's first four words hold no GOTO: moved into the boot row, they will not reach the rest of the "
        "firmware; build it to begin with a GOTO to its start code, or choose the device type it was built for";

    const ProcessResult plain = Cli({"prepare", "-t", "Blinky", image});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, "File processed (in: 84, prepared: 79, program checksum: 0x60ef)\n");
    EXPECT_EQ(plain.err, bootAreaWarning + "\n" + regionWarning + "\n" + noGoto + "\n");

    const ProcessResult explained = Cli({"prepare", "--explain", "-t", "Blinky", image});
    EXPECT_EQ(explained.exitCode, 0);
    EXPECT_EQ(explained.err, plain.err);
    const std::vector<std::string> lines = Lines(explained.out);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "File processed (in: 84, prepared: 79, program checksum: 0x60ef)");
    EXPECT_EQ(lines[1], "line 1: the record at 0x0000 (16 bytes) carries the start bytes 1F 30 8A 00 C0 2F 00 00 at "
                        "0x0000 to 0x0007, in place of the firmware's own DC 70 20 C1 CD 36 45 49, which are saved "
                        "for the boot area");
    EXPECT_EQ(lines[2], "line 71: the record at 0x3E00 (16 bytes) is dropped: it lies in the bootloader's region, "
                        "0x3E00 to 0x3FFF, which nothing but the boot area may write");
    EXPECT_EQ(lines[6], "boot area 0x3F80 to 0x3FFF (8 rows of 16 bytes), sent before line 75, the first record at "
                        "or above its start:");
    EXPECT_EQ(lines[7], "  row 0x3F80: line 75");
    EXPECT_EQ(lines[14], "  row 0x3FF0: line 82; its bytes 8 to 15 (0x3FF8 to 0x3FFF) are the saved bytes DC 70 20 "
                         "C1 CD 36 45 49, where the bootloader starts the firmware");
    EXPECT_EQ(lines[15], "line 83: the record at 0x400E (2 bytes) is dropped: the configuration word, which the "
                         "bootloader cannot write");
    EXPECT_EQ(lines[16].rfind("program checksum 0x60ef: 0x2209 plus the words of the 70 records sent below 0x3E00", 0),
              0u)
        << lines[16];
    EXPECT_EQ(lines[18], "warning: " + bootAreaWarning);
    EXPECT_EQ(lines[19], "warning: " + regionWarning);
    EXPECT_EQ(lines[20], "warning: " + noGoto);
}

// What an upgrade actually sends is what the dry run printed.
TEST_F(CliTest, UpgradeSendsExactlyTheDryRunLines)
{
    const std::string blinker = std::string(QB_FIRMWARE_FIXTURES) + "/blinker.hex";
    const ProcessResult dryRun = Cli({"prepare", "--lines", "-t", "Blinky", blinker});
    ASSERT_EQ(dryRun.exitCode, 0);

    const ProcessResult upgrade = SimRun(std::string(kDevicePresent) + "device.id = K\n",
                                         {"upgrade", "--quiet", "-t", "Blinky", blinker});
    EXPECT_NE(upgrade.out.find("Firmware Upgrade complete. Disconnect the Device now. (retries total: 0)"),
              std::string::npos);
    std::vector<std::string> received = Lines(FileText(Path("received.txt")));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), "# device 1");
    received.erase(received.begin());
    EXPECT_EQ(received, Lines(dryRun.out));
}

// The dry run finds the device as the upgrade does and reports what the
// upgrade would send, but sends no line: the device stays in its
// bootloader.
TEST_F(CliTest, DryRunFindsTheDeviceAndSendsNoLine)
{
    const std::string blinker = std::string(QB_FIRMWARE_FIXTURES) + "/blinker.hex";
    const std::string present = kDevicePresent;
    const struct {
        const char* what;
        std::string scenario;
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
        const char* mode;  // the device's at the end
    } cases[] = {
        {"found", present + "device.id = K\n", {"upgrade", "--dry-run", "-t", "Blinky", blinker}, 0,
         "Device of type Blinky detected on Port 1 of NXT \"SIMULATED\".\n"
         "The upgrade would send 18 lines (334 bytes), then read the device checksum, in about 0:05 at the fast "
         "pace, for the USB round trip of 1.0 ms measured on this NXT.\n"
         "Dry run: nothing was sent. The device is left waiting in its bootloader.\n",
         "Now connect your device to Port 1 of NXT\n", "bootloader"},
        {"standard pace, slower USB", present + "device.id = K\ntiming.usb_round_trip_ms = 3\n",
         {"upgrade", "--dry-run", "-q", "--pace", "standard", "-t", "Blinky", blinker}, 0,
         "Device of type Blinky detected on Port 1 of NXT \"SIMULATED\".\n"
         "The upgrade would send 18 lines (334 bytes), then read the device checksum, in about 0:08 at the "
         "standard pace, for the USB round trip of 3.0 ms measured on this NXT.\n"
         "Dry run: nothing was sent. The device is left waiting in its bootloader.\n",
         "", "bootloader"},
        {"no checksum register", present + "device.id = N\n", {"upgrade", "--dry-run", "-q", "-t", "NoSum----", "tiny.hex"}, 0,
         "Device of type NoSum---- detected on Port 1 of NXT \"SIMULATED\".\n"
         "The upgrade would send 2 lines (20 bytes), then wait for the device to start its firmware, in about 0:02 at "
         "the fast pace, for the USB round trip of 1.0 ms measured on this NXT.\n"
         "Dry run: nothing was sent. The device is left waiting in its bootloader.\n",
         "", "bootloader"},
        {"another type on port 1", present + "device.id = B\n", {"upgrade", "--dry-run", "-q", "-t", "Alpha", "tiny.hex"}, 4,
         "", "No device detected in reasonable time, giving up.\nNo device detected.\n", "bootloader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("box.scenario", c.scenario);
        std::vector<std::string> command = {QB_CLI_SIM_RUN, "--scenario", Path("box.scenario"), "--received",
                                            Path("received.txt"), "--modes", Path("modes.txt"), "--telegrams",
                                            Path("telegrams.txt"), "--"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = RunProcess(command, {}, folder_.Path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(FileText(Path("received.txt")), "# device 1\n");
        EXPECT_EQ(FileText(Path("modes.txt")), std::string(c.mode) + "\n");
        // The only writes to the bootloader are the "?" queries.
        for (const std::string& telegram : Lines(FileText(Path("telegrams.txt")))) {
            if (telegram.rfind("00 0F 00 ", 0) == 0) {
                EXPECT_EQ(telegram.substr(9), "02 01 FC 3F") << telegram;
            }
        }
    }
}

TEST_F(CliTest, CheckNamesTheDetectedDevice)
{
    Write("present.scenario", kDevicePresent);
    const ProcessResult result = Cli({"check"}, "present.scenario");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, " Upgradable device (of type: Alpha) detected on Port 1. Disconnect the Device now.\n");

    // A type with another bootloader address probes there and finds nothing.
    const ProcessResult none = SimRun(std::string(kDevicePresent) + "device.bootloader_address = 0xF0\n", {"check", "-q"});
    EXPECT_EQ(none.exitCode, 4);
    EXPECT_EQ(none.err, "No upgradable device detected in reasonable time, giving up.\nNo upgradable device detected.\n");
    EXPECT_EQ(none.out, "");
}

TEST_F(CliTest, NoNxtEndsWithConnectNxtsMessage)
{
    Write("nobrick.scenario", "brick.present = no\n");
    Write("flat.scenario", "brick.battery_mv = 6499\n");
    // A brick that stops answering after its name, or after its firmware
    // version, is lost, not too old or flat.
    Write("frozen1.scenario", "fault.frozen_after_commands = 1\ntiming.usb_timeout_ms = 5\n");
    Write("frozen2.scenario", "fault.frozen_after_commands = 2\ntiming.usb_timeout_ms = 5\n");
    const char* const lost =
        "Connection to NXT lost: the NXT did not answer in time. It is connected again at the next command.\n";
    const struct {
        const char* scenario;
        const char* message;
    } cases[] = {
        {"nobrick.scenario", "Can not connect to NXT.\nCause: no NXT found on USB.\n"},
        {"flat.scenario", "NXT battery level is too low. Please insert fresh batteries in NXT.\n"},
        {"frozen1.scenario", lost},
        {"frozen2.scenario", lost},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"check"}, {"checksum", "-t", "0"}, {"upgrade", "-t", "0", "tiny.hex"}}) {
            SCOPED_TRACE(std::string(c.scenario) + " " + arguments[0]);
            const ProcessResult result = Cli(arguments, c.scenario);
            EXPECT_EQ(result.exitCode, 3);
            EXPECT_EQ(result.err, c.message);
            EXPECT_EQ(result.out, "");
        }
    }
}

// Every NXT on USB with what ConnectNXT would judge of it; a brick's name
// is outside text, escaped to keep its row.
TEST_F(CliTest, BricksListsEveryNxtAndWhetherItIsFit)
{
    const std::string header = "name\tbluetoothAddress\tfirmware\tbatteryMv\tfit\n";
    const struct {
        const char* scenario;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {"brick.count = 2\n", 0,
         header + "SIMULATED\t00:16:53:0A:0B:0C\t1.28\t8200\tyes\n"
                  "SIMULATED-2\t00:16:53:0A:0B:0D\t1.28\t8200\tyes\n",
         ""},
        {"brick.firmware = 1.0\nbrick.name = Old\ttimer\n", 0,
         header + "Old\\ttimer\t00:16:53:0A:0B:0C\t1.00\t8200\tno: firmware older than 1.05\n", ""},
        {"brick.battery_mv = 6499\nbrick.bluetooth = 00:16:53:de:ad:01\n", 0,
         header + "SIMULATED\t00:16:53:DE:AD:01\t1.28\t6499\tno: battery below 6500 mV\n", ""},
        {"fault.frozen_after_commands = 1\ntiming.usb_timeout_ms = 5\n", 0,
         header + "\t00:16:53:0A:0B:0C\t\t\tunknown: the NXT did not answer in time\n", ""},
        {"brick.present = no\n", 3, "", "quellbrook-upgrader-cli: no NXT found on USB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        Write("bricks.scenario", c.scenario);
        const ProcessResult result = Cli({"bricks"}, "bricks.scenario");
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// Of two bricks --nxt picks the one it names, by name or by Bluetooth
// address, also when it reconnects after the brick was re-plugged: the other
// brick gets no telegram but the question for its name (none at all when
// the address chose), and its device nothing.
TEST_F(CliTest, NxtPicksTheBrickItNames)
{
    const std::string two = std::string(kDevicePresent) + "brick.count = 2\n";
    const struct {
        const char* what;
        std::string scenario;
        std::vector<std::string> arguments;
        std::vector<std::string> otherBrick;  // the telegrams the first brick received
        const char* summary;
    } cases[] = {
        {"by name", two, {"upgrade", "-q", "--nxt", "SIMULATED-2", "-t", "Alpha", "tiny.hex"}, {"01 9B"}, kUpgraded},
        {"by address", two, {"upgrade", "-q", "--nxt", "00:16:53:0a:0b:0d", "-t", "Alpha", "tiny.hex"}, {}, kUpgraded},
        {"by name, reconnecting", two + "brick.replug_at_ms = 500\n",
         {"upgrade", "--pace", "standard", "--repeat", "-q", "--nxt", "SIMULATED-2", "-t", "Alpha", "tiny.hex"},
         {"01 9B", "01 9B"},
         "Devices upgraded: 1, failed: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = SimRun(c.scenario, c.arguments, 2);
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out << result.err;
        std::vector<std::string> telegrams = Lines(FileText(Path("telegrams.txt")));
        const auto second = std::find(telegrams.begin(), telegrams.end(), "# brick 2");
        ASSERT_NE(second, telegrams.end());
        EXPECT_EQ(std::vector<std::string>(telegrams.begin() + 1, second), c.otherBrick);
        EXPECT_GT(telegrams.end() - second, 100);
        // Only the second brick's device took any line.
        const std::string received = FileText(Path("received.txt"));
        EXPECT_EQ(received.rfind("# brick 1\n# device 1\n# brick 2\n# device 1\n:08", 0), 0u) << received;
    }
}

// A --nxt that names no brick, or two, ends as no NXT does, naming what it
// found, before anything is sent to a port.
TEST_F(CliTest, NxtThatNamesNoBrickOrTwoListsTheBricksFound)
{
    Write("twin.scenario", "brick.bluetooth = 00:16:53:0A:0B:0F\n");
    const struct {
        const char* nxt;
        std::vector<std::string> bricks;
        std::string cause;
    } cases[] = {
        {"Charlie", {},
         "no NXT named \"Charlie\" on USB; found: \"SIMULATED\" 00:16:53:0A:0B:0C, \"SIMULATED-2\" 00:16:53:0A:0B:0D"},
        {"00:16:53:0A:0B:0E", {},
         "no NXT with the Bluetooth address 00:16:53:0A:0B:0E on USB; found: \"SIMULATED\" 00:16:53:0A:0B:0C, "
         "\"SIMULATED-2\" 00:16:53:0A:0B:0D"},
        {"SIMULATED", {"--brick", Path("twin.scenario")},
         "2 NXTs on USB are named \"SIMULATED\": \"SIMULATED\" 00:16:53:0A:0B:0C, \"SIMULATED\" 00:16:53:0A:0B:0F; "
         "choose one by its Bluetooth address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nxt);
        Write("box.scenario", std::string(kDevicePresent) + (c.bricks.empty() ? "brick.count = 2\n" : ""));
        std::vector<std::string> command = {QB_CLI_SIM_RUN, "--scenario", Path("box.scenario"), "--telegrams",
                                            Path("telegrams.txt")};
        command.insert(command.end(), c.bricks.begin(), c.bricks.end());
        for (const char* argument : {"--", "upgrade", "--nxt", c.nxt, "-t", "Alpha", "tiny.hex"})
            command.push_back(argument);
        const ProcessResult result = RunProcess(command, {}, folder_.Path());
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Can not connect to NXT.\nCause: " + c.cause + ".\n");
        for (const std::string& telegram : Lines(FileText(Path("telegrams.txt"))))
            EXPECT_TRUE(telegram == "01 9B" || telegram.rfind("# brick", 0) == 0) << telegram;
    }
}

TEST_F(CliTest, ChecksumReadsTheRunningFirmware)
{
    Write("running.scenario", kDeviceRunning);
    const ProcessResult result = Cli({"checksum", "-t", "Alpha"}, "running.scenario");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Device Checksum: 2209\n");
    EXPECT_EQ(result.err, "");

    const ProcessResult absent = SimRun("device = none\n", {"checksum", "-t", "Alpha"});
    EXPECT_EQ(absent.exitCode, 6);
    EXPECT_EQ(absent.err, "Could not calculate Checksum. Ensure that correct device is connected to Port 1.\n");
    EXPECT_EQ(absent.out, "");

    // A port slow to take commands after its type is set: the checksum the
    // device computed, or none, exit 6; never another value.
    for (const char* invalidMs : {"150", "200", "500"}) {
        SCOPED_TRACE(invalidMs);
        const ProcessResult slow = SimRun(std::string(kDeviceRunning) + "timing.type_change_invalid_ms = " + invalidMs +
                                              "\n",
                                          {"checksum", "-t", "Alpha"});
        if (slow.exitCode == 0) {
            EXPECT_EQ(slow.out, "Device Checksum: 2209\n");
        } else {
            EXPECT_EQ(slow.exitCode, 6);
            EXPECT_EQ(slow.out, "");
            EXPECT_EQ(slow.err, absent.err);
        }
    }
}

// The built program end to end in real time: it waits its 2 s before the
// checksum read like the window program.
TEST_F(CliTest, UpgradeEndsWithTheStatusBarText)
{
    Write("present.scenario", kDevicePresent);
    const ProcessResult result = Cli({"upgrade", "-t", "Alpha", "tiny.hex"}, "present.scenario");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(kUpgraded) + "\n");
    // Not a terminal: the progress comes as plain lines.
    EXPECT_NE(result.err.find("Now connect your device to Port 1 of NXT\n"), std::string::npos);
    EXPECT_NE(result.err.find("Set 1 of 3 ["), std::string::npos);
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST_F(CliTest, UpgradeOutcomesHaveTheirExitCodes)
{
    const std::string present = kDevicePresent;
    const struct {
        const char* what;
        std::string scenario;
        const char* type;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {"resent twice", present + "device.resend_line = 1 2\n", "Alpha", 0,
         "Firmware Upgrade complete. Disconnect the Device now. (retries total: 2) Checksum: 5a5a\n", ""},
        {"no checksum register", present + "device.id = N\n", "NoSum----", 0,
         "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) The firmware could not be "
         "verified on the device: its type has no checksum register.\n",
         ""},
        // A failure is no result: its status text follows the messages.
        {"not detected", "device = none\n", "Alpha", 4, "",
         "No device detected in reasonable time, giving up.\nNo device detected.\n"},
        {"other type on port 1", present + "device.id = B\n", "Alpha", 4, "",
         "No device detected in reasonable time, giving up.\nNo device detected.\n"},
        {"too many failures", present + "device.resend_line = 0 20\n", "Alpha", 5, "",
         "Too many failures while writing, terminating operation.\n"
         "Firmware may be corrupted. Retry the operation.\n"},
        {"unplugged during the transfer", present + "device.unplug_after_line = 0\n", "Alpha", 5, "",
         "Device not responding, (status: -1) terminating operation.\n"
         "Firmware may be corrupted. Retry the operation.\n"},
        {"unexpected checksum", present + "device.id = B\n", "Bravo", 6,
         "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5b\n",
         "Device Checksum: 5a5b.\nUnexpected Device Checksum.\n"},
        {"unreadable checksum", present + "device.i2c_address = 0x20\n", "Alpha", 6,
         "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Could not calculate checksum.\n",
         "The firmware could not be verified on the device: its checksum could not be read.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = SimRun(c.scenario, {"upgrade", "--pace", "standard", "--quiet", "-t", c.type, "tiny.hex"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(CliTest, VerboseShowsTheStatusTextsAsTheyHappen)
{
    const ProcessResult result = SimRun(std::string(kDevicePresent) + "device.resend_line = 1\n",
                                        {"upgrade", "--pace", "standard", "-v", "-t", "0", "tiny.hex"});
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = Lines(result.err);
    const std::vector<std::string> expected = {
        "File processed (in: 2, prepared: 3, program checksum: 0x5a5a)",
        "Looking for device ...",
        "Device detected.",
        // The device is still busy programming each data line when it is
        // answered.
        "Communicating with device ... Set: 0, status: 19, Retries so far: 0.",
        "REPEAT: 1",
        "Communicating with device ... Set: 1, status: 19, Retries so far: 1.",
        "Communicating with device ... Set: 2, status: 17, Retries so far: 1.",
        "Firmware Upgrade complete. Disconnect the Device now. (retries total: 1) Checksum: 5a5a",
    };
    std::vector<std::string> statusLines;
    for (const std::string& line : lines)
        if (line.rfind("Set ", 0) != 0 && line.rfind("Now connect", 0) != 0 && line.rfind("Upgrade in", 0) != 0
            && line.rfind("All sets sent", 0) != 0)
            statusLines.push_back(line);
    EXPECT_EQ(statusLines, expected);
}

// The fast pace puts the same lines into the device. A device that does
// not keep up (a bootloader that NACKs a byte sent 16 ms after the last)
// makes it slow down once, said as it happens with --verbose and after the
// result line, or in the summary of --repeat. The NACKed byte is sent again
// and the rest of the line goes at the standard pace: no line is sent twice.
TEST_F(CliTest, FastPaceSlowsDownOnceForADeviceThatDoesNotKeepUp)
{
    const std::string present = kDevicePresent;
    const ProcessResult quick = SimRun(present, {"upgrade", "-q", "--pace", "fast", "-t", "Alpha", "tiny.hex"});
    EXPECT_EQ(quick.exitCode, 0);
    EXPECT_EQ(quick.out, std::string(kUpgraded) + "\n");
    EXPECT_EQ(quick.err, "");
    const std::string taken = FileText(Path("received.txt"));
    EXPECT_EQ(taken, "# device 1\n:0800000051280010000000006F\n:103FF000FFFFFFFFFFFFFFFF0028000000000000A1\n"
                     ":00000001FF\n");

    const std::string slow = present + "device.min_byte_spacing_ms = 16\n";
    const ProcessResult verbose = SimRun(slow, {"upgrade", "-v", "--pace", "fast", "-t", "Alpha", "tiny.hex"});
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(FileText(Path("received.txt")), taken);
    const std::string pacedDown = "Paced down at set 0: the device does not keep up with the fast pace; the rest goes "
                                  "at the standard pace.\n";
    const size_t said = verbose.err.find(pacedDown);
    ASSERT_NE(said, std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.find(pacedDown, said + 1), std::string::npos) << "said once";
    EXPECT_EQ(verbose.out, "Firmware Upgrade complete. Disconnect the Device now. (retries total: 0) Checksum: 5a5a\n");
    EXPECT_EQ(Lines(verbose.err).back(), "Fast pace: paced down at set 0; the rest went at the standard pace.");

    const ProcessResult box =
        SimRun(slow, {"upgrade", "--repeat", "-q", "--pace", "fast", "-t", "Alpha", "tiny.hex"}, 2);
    EXPECT_EQ(box.exitCode, 0);
    EXPECT_NE(box.out.find("Devices upgraded: 2, failed: 0\n"
                           "Device 1: Checksum: 5a5a (paced down at set 0)\n"
                           "Device 2: Checksum: 5a5a (paced down at set 0)\n"),
              std::string::npos)
        << box.out;
}

// A box of three devices, one after another; the operator presses Ctrl-C
// when it is empty.
TEST_F(CliTest, RepeatUpgradesOneDeviceAfterAnother)
{
    const ProcessResult result = SimRun(kDevicePresent, {"upgrade", "--repeat", "-q", "-t", "Alpha", "tiny.hex"}, 3);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(kUpgraded) + "\n" + kUpgraded + "\n" + kUpgraded + "\n" +
                              "Devices upgraded: 3, failed: 0\n"
                              "Device 1: Checksum: 5a5a\n"
                              "Device 2: Checksum: 5a5a\n"
                              "Device 3: Checksum: 5a5a\n");

    const std::string oneDevice = ":0800000051280010000000006F\n"
                                  ":103FF000FFFFFFFFFFFFFFFF0028000000000000A1\n"
                                  ":00000001FF\n";
    EXPECT_EQ(FileText(Path("received.txt")),
              "# device 1\n" + oneDevice + "# device 2\n" + oneDevice + "# device 3\n" + oneDevice);
}

TEST_F(CliTest, RepeatCountsFailuresInItsSummaryAndExitCode)
{
    // Every device rejects its first line at all twenty sends: each run
    // fails, and the operator takes the device off for the next.
    const ProcessResult result = SimRun(std::string(kDevicePresent) + "device.resend_line = 0 20\n",
                                        {"upgrade", "--pace", "standard", "--repeat", "-q", "-t", "Alpha", "tiny.hex"}, 2);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.out.find("Devices upgraded: 0, failed: 2\n"
                              "Device 1: Firmware may be corrupted. Retry the operation.\n"
                              "Device 2: Firmware may be corrupted. Retry the operation.\n"),
              std::string::npos)
        << result.out;
}

// A device that never gets through, or that stays in its bootloader after
// an upgrade that completed, is not written again while it stays on the
// port: the upgrader asks for it to be taken off and waits, keeping the
// brick awake, and Ctrl-C ends the wait and the run within a second, with
// the summary.
TEST_F(CliTest, RepeatWaitsForADeviceLeftInItsBootloaderToBeTakenOff)
{
    const std::string present = kDevicePresent;
    const std::string takeOff = "The device is still in its bootloader: take it off Port 1 of NXT to go on with the "
                                "next one; Ctrl-C ends.\n";
    const std::string taken =
        "# device 1\n:0800000051280010000000006F\n:103FF000FFFFFFFFFFFFFFFF0028000000000000A1\n:00000001FF\n";
    const std::string unreadable = "Devices upgraded: 1, failed: 0\nDevice 1: Could not calculate checksum.\n";
    const struct {
        const char* what;
        std::string scenario;
        uint64_t ctrlCAtMs;
        int exitCode;
        std::string summary;
        std::string received;
    } cases[] = {
        {"fails every transfer", present + "device.resend_line = 0 1000\n", 60000, 5,
         "Devices upgraded: 0, failed: 1\nDevice 1: Firmware may be corrupted. Retry the operation. (paced down at "
         "set 0)\n",
         "# device 1\n"},
        {"stays in its bootloader", present + "device.stays_in_bootloader = yes\n", 60000, 6, unreadable, taken},
        {"stays for longer than the brick stays awake unattended",
         present + "device.stays_in_bootloader = yes\nbrick.sleep_minutes = 2\n", 300000, 6, unreadable, taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result =
            SimRun(c.scenario, {"upgrade", "--repeat", "-q", "-t", "Alpha", "tiny.hex"}, 0,
                   {"--interrupt-at-ms", std::to_string(c.ctrlCAtMs)});
        EXPECT_EQ(result.exitCode, c.exitCode);
        const size_t summary = result.out.find("Devices upgraded: ");
        ASSERT_NE(summary, std::string::npos) << result.out;
        EXPECT_EQ(result.out.substr(summary), c.summary);
        EXPECT_EQ(Count(result.err, takeOff), 1) << result.err;
        EXPECT_EQ(result.err.find("Connection to NXT lost"), std::string::npos) << result.err;
        EXPECT_EQ(FileText(Path("received.txt")), c.received) << "written once";
        EXPECT_GE(Elapsed(), static_cast<long>(c.ctrlCAtMs));
        EXPECT_LT(Elapsed(), static_cast<long>(c.ctrlCAtMs) + 1000) << "virtual milliseconds";
    }
}

// The summary and the upgrade log say what each checksum read found; none
// of these verified the firmware.
TEST_F(CliTest, RepeatSummaryAndLogNameWhatEachChecksumReadFound)
{
    const std::string present = kDevicePresent;
    const struct {
        const char* what;
        std::string scenario;
        const char* type;
        int exitCode;
        const char* summary;
        const char* record;  // the log line's checksum, verified and outcome
    } cases[] = {
        {"unexpected checksum", present + "device.id = B\n", "Bravo", 6, "Device 1: Checksum: 5a5b (unexpected)\n",
         "\"device_checksum\":\"5a5b\",\"verified\":false,\"outcome\":\"checksum_unexpected\""},
        {"unreadable checksum", present + "device.i2c_address = 0x20\n", "Alpha", 6,
         "Device 1: Could not calculate checksum.\n",
         "\"device_checksum\":null,\"verified\":false,\"outcome\":\"checksum_unreadable\""},
        {"no checksum register", present + "device.id = N\n", "NoSum----", 0, "Device 1: no checksum register\n",
         "\"device_checksum\":null,\"verified\":false,\"outcome\":\"upgraded\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("upgrades.log", "");
        const ProcessResult result =
            SimRun(c.scenario, {"upgrade", "--repeat", "-q", "-t", c.type, "--log", "upgrades.log", "tiny.hex"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.out.find(std::string("Devices upgraded: 1, failed: 0\n") + c.summary), std::string::npos)
            << result.out;
        // The device's line, then, when Ctrl-C ended a search rather than
        // the wait for the device to be taken off, that search's line.
        const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
        ASSERT_GE(lines.size(), 1u);
        ASSERT_LE(lines.size(), 2u) << FileText(Path("upgrades.log"));
        EXPECT_NE(lines[0].find(c.record), std::string::npos) << lines[0];
        if (lines.size() == 2) {
            EXPECT_NE(lines[1].find("\"verified\":false,\"outcome\":\"cancelled\""), std::string::npos) << lines[1];
        }
    }
}

// A brick that stays on USB but stops answering costs a USB timeout per
// telegram; each command gives up after a few and lets it go, within
// seconds, with its own failure texts.
TEST_F(CliTest, ABrickThatStopsAnsweringEndsEachCommandWithinSeconds)
{
    const std::string present = kDevicePresent;
    const std::string lost = "Connection to NXT lost: the NXT did not answer in time. It is connected again at the "
                             "next command.\n";
    const struct {
        const char* what;
        std::string scenario;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    } cases[] = {
        {"upgrade, frozen in the transfer", present + "fault.frozen_after_commands = 80\n",
         {"upgrade", "--pace", "standard", "-q", "-t", "Alpha", "tiny.hex"}, 5,
         "Device not responding, (status: -1) terminating operation.\n" + lost +
             "Firmware may be corrupted. Retry the operation.\n"},
        {"checksum, frozen after connecting", present + "fault.frozen_after_commands = 3\n",
         {"checksum", "-t", "Alpha"}, 6,
         lost + "Could not calculate Checksum. Ensure that correct device is connected to Port 1.\n"},
        // A brick lost in the search is no empty port: a script tells the two
        // apart by the exit code.
        {"check, frozen in the search", present + "fault.frozen_after_commands = 5\n", {"check"}, 3,
         lost + "Device search stopped: connection to NXT lost.\n"},
        {"upgrade, frozen in the search", present + "fault.frozen_after_commands = 5\n",
         {"upgrade", "-t", "Alpha", "tiny.hex"}, 3, lost + "Device search stopped: connection to NXT lost.\n"},
        {"dry run, frozen in the search", present + "fault.frozen_after_commands = 5\n",
         {"upgrade", "--dry-run", "-t", "Alpha", "tiny.hex"}, 3, lost + "Device search stopped: connection to NXT lost.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = SimRun(c.scenario, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // What follows the search's prompt, where there is one.
        const size_t prompt = result.err.find("Now connect your device");
        EXPECT_EQ(result.err.substr(prompt == std::string::npos ? 0 : result.err.find('\n', prompt) + 1), c.err);
        EXPECT_LT(Elapsed(), 8000) << "virtual milliseconds";
    }
}

// Between devices --repeat only waits: a search that found nothing gives up
// without a word and the next one goes on, the prompt said once per wait,
// even when the brick is re-plugged meanwhile.
TEST_F(CliTest, RepeatWaitsForTheNextDeviceWithoutGivingUp)
{
    // The first device comes after about three searches' worth of attempts.
    const std::string late = std::string(kDevicePresent) + "device.plug_in_at_ms = 30000\n";
    for (const std::string& scenario : {late, late + "brick.replug_at_ms = 5000\n"}) {
        SCOPED_TRACE(scenario);
        const ProcessResult result = SimRun(scenario, {"upgrade", "--repeat", "-t", "Alpha", "tiny.hex"}, 2);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.out.find("Devices upgraded: 2, failed: 0\n"), std::string::npos) << result.out;
        EXPECT_GT(Elapsed(), 30000);
        EXPECT_EQ(Count(result.err, "giving up"), 0) << result.err;
        // Before each device, and before the Ctrl-C that ends the run.
        EXPECT_EQ(Count(result.err, "Now connect your device to Port 1 of NXT\n"), 3) << result.err;
        EXPECT_EQ(Count(result.err, "Waiting for the next device; Ctrl-C ends.\n"), 2) << result.err;
    }
}

// A brick that switches itself off after a minute without a KEEPALIVE, and
// a device plugged in after 200 s: the searches of --repeat keep the brick
// awake the whole wait, about twice a minute, and the device is upgraded.
TEST_F(CliTest, RepeatKeepsTheBrickAwakeWhileItWaitsForTheDevice)
{
    const ProcessResult result =
        SimRun(std::string(kDevicePresent) + "device.plug_in_at_ms = 200000\nbrick.sleep_minutes = 1\n",
               {"upgrade", "--repeat", "-q", "-t", "Alpha", "tiny.hex"}, 1, {"--patience", "100000"},
               {"NXT_TRACE=" + Path("trace.txt")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Devices upgraded: 1, failed: 0\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("Connection to NXT lost"), std::string::npos) << result.err;
    EXPECT_GT(Elapsed(), 200000);

    // The times of the KEEPALIVEs before the device came.
    std::vector<long> keepAlives;
    for (const std::string& line : Lines(FileText(Path("trace.txt"))))
        if (line.find(" out 80 0D") != std::string::npos && std::atol(line.c_str()) < 200000)
            keepAlives.push_back(std::atol(line.c_str()));
    ASSERT_GE(keepAlives.size(), 6u);
    EXPECT_LT(keepAlives.front(), 1000) << "the first with the first search";
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(keepAlives[i] - keepAlives[i - 1], 60000);
        EXPECT_GE(keepAlives[i] - keepAlives[i - 1], 30000) << "no more often than the search needs";
    }
}

// The upgrade log after a --repeat of three devices, the first cut short
// by the re-plugged brick: one line each, appended to what the file held,
// every field as documented (outside text escaped), the file's SHA-256 as
// sha256sum gives it, and the failure's own exit code.
TEST_F(CliTest, UpgradeLogHasALineForEveryDevice)
{
    const std::string firmware = "tiny \"1\".hex";
    Write(firmware, kTinyHex);
    Write("upgrades.log", "{\"earlier\":true}\n");
    const ProcessResult sum = RunProcess({"/usr/bin/sha256sum", Path(firmware)}, {}, folder_.Path());
    ASSERT_EQ(sum.exitCode, 0);
    const std::string sha256 = sum.out.substr(0, 64);

    const ProcessResult result =
        SimRun(std::string(kDevicePresent) + "brick.replug_at_ms = 500\nbrick.name = Rig \"7\"\tA\n",
               {"upgrade", "--pace", "standard", "--repeat", "-q", "-t", "alpha", "--log", "upgrades.log", firmware}, 3);
    EXPECT_EQ(result.exitCode, 5);

    // The earlier line, one for each device, and one for the search that
    // the operator's Ctrl-C ended.
    const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
    ASSERT_EQ(lines.size(), 5u) << FileText(Path("upgrades.log"));
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    EXPECT_NE(lines[4].find("\"outcome\":\"cancelled\",\"exit_code\":130,\"sequence\":4,"), std::string::npos)
        << lines[4];
    const std::string before = "{\"time\":\"";
    const std::string common = "\",\"brick\":\"Rig \\\"7\\\"\\u0009A\",\"brick_address\":\"00:16:53:0A:0B:0C\","
                               "\"device_type\":\"Alpha\",\"firmware_file\":\"" + folder_.Path() + "/tiny \\\"1\\\".hex\","
                               "\"firmware_sha256\":\"" + sha256 + "\",\"image_lines\":3,";
    const std::string upgraded = "\"lines_sent\":3,\"retries\":0,\"device_checksum\":\"5a5a\",\"verified\":true,"
                                 "\"outcome\":\"upgraded\",\"exit_code\":0}";
    const std::string expected[] = {
        common + "\"lines_sent\":1,\"retries\":0,\"device_checksum\":null,\"verified\":false,"
                 "\"outcome\":\"device_not_responding\",\"exit_code\":5}",
        common + upgraded,
        common + upgraded,
    };
    // Then the run's own keys: each line's number, the search's start and the
    // time to the end, the program, the pace and the NXT.
    const std::string utc = "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z";
    for (size_t device = 0; device < 3; ++device) {
        SCOPED_TRACE(device);
        const std::string& line = lines[device + 1];
        ASSERT_GT(line.size(), before.size() + 20);
        EXPECT_EQ(line.substr(0, before.size()), before);
        const std::string time = line.substr(before.size(), 20);
        EXPECT_TRUE(std::regex_match(time, std::regex(utc))) << time;
        const std::string rest = line.substr(before.size() + 20);
        const std::string fixedPart = expected[device].substr(0, expected[device].size() - 1);
        ASSERT_EQ(rest.substr(0, fixedPart.size()), fixedPart);
        std::smatch run;
        const std::string runKeys = rest.substr(fixedPart.size());
        ASSERT_TRUE(std::regex_match(runKeys, run,
                                     std::regex(",\"sequence\":" + std::to_string(device + 1) + ",\"started\":\"(" + utc +
                                                ")\",\"duration_ms\":([0-9]+),\"program_version\":\"1.17\",\"pace\":"
                                                "\"standard\",\"paced_down_at_set\":null,\"nxt_firmware\":1.28,"
                                                "\"nxt_battery_mv\":8200}")))
            << rest;
        EXPECT_LE(run[1].str(), time);
        // On the virtual clock: a search and a transfer of three lines.
        EXPECT_GT(std::stol(run[2].str()), 0);
        EXPECT_LT(std::stol(run[2].str()), 60000);
    }
}

// A run that ends without a device leaves its line too, with what it knew:
// no device detected, no NXT, a refused one, a cancelled search.
TEST_F(CliTest, UpgradeLogRecordsARunWithoutADevice)
{
    Write("nobrick.scenario", "brick.present = no\n");
    Write("flat.scenario", "brick.battery_mv = 6499\n");
    Write("absent.scenario", "device.plug_in_after_first_query = no\ndevice.plug_in_at_ms = 1000000000\n");
    const std::string common = "\"device_type\":\"Alpha\",\"firmware_file\":\"" + Path("tiny.hex") +
                               "\",\"firmware_sha256\":\"e44b638d089a9861be98429abaabf21372cae8ddb006bf666fd261db4a47a969\","
                               "\"image_lines\":3,\"lines_sent\":0,\"retries\":0,\"device_checksum\":null,"
                               "\"verified\":false,";
    const struct {
        const char* scenario;
        int exitCode;
        std::string brick;  // brick and brick_address
        std::string outcome;
        std::string nxt;    // nxt_firmware and nxt_battery_mv
    } cases[] = {
        {"nobrick.scenario", 3, "null,\"brick_address\":null", "no_nxt", "null,\"nxt_battery_mv\":null"},
        {"flat.scenario", 3, "\"SIMULATED\",\"brick_address\":null", "nxt_refused", "1.28,\"nxt_battery_mv\":6499"},
        {"absent.scenario", 4, "\"SIMULATED\",\"brick_address\":\"00:16:53:0A:0B:0C\"", "no_device_detected",
         "1.28,\"nxt_battery_mv\":8200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        std::remove(Path("upgrades.log").c_str());
        // On the virtual clock, and no operator: the device never comes.
        const ProcessResult result = RunProcess({QB_CLI_SIM_RUN, "--scenario", Path(c.scenario), "--", "upgrade", "-q",
                                                 "-t", "Alpha", "--log", "upgrades.log", "tiny.hex"},
                                                {}, folder_.Path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(",\"brick\":" + c.brick + "," + common + "\"outcome\":\"" + c.outcome +
                                "\",\"exit_code\":" + std::to_string(c.exitCode) + ",\"sequence\":1,"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(",\"nxt_firmware\":" + c.nxt + "}"), std::string::npos) << lines[0];
    }

    // Ctrl-C during the search of --repeat, after one device: the device's
    // line, then the cancelled search's.
    std::remove(Path("upgrades.log").c_str());
    Write("present.scenario", kDevicePresent);
    ChildProcess child({QB_CLI_PROGRAM, "upgrade", "--repeat", "-t", "Alpha", "--log", "upgrades.log", "tiny.hex"},
                       Environment("present.scenario"), folder_.Path());
    ASSERT_TRUE(child.WaitForError("Waiting for the next device; Ctrl-C ends."));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish().exitCode, 0);
    const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"outcome\":\"upgraded\",\"exit_code\":0,\"sequence\":1,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"lines_sent\":0,\"retries\":0,\"device_checksum\":null,\"verified\":false,\"outcome\":\"cancelled\","
                            "\"exit_code\":130,\"sequence\":2,"),
              std::string::npos)
        << lines[1];
}

// Each line is out before the next device is looked for: a program killed
// while it waits has lost none.
TEST_F(CliTest, AKilledUpgradeLosesNoLineOfItsLog)
{
    Write("present.scenario", kDevicePresent);
    ChildProcess child({QB_CLI_PROGRAM, "upgrade", "--repeat", "-t", "Alpha", "--log", "upgrades.log", "tiny.hex"},
                       Environment("present.scenario"), folder_.Path());
    ASSERT_TRUE(child.WaitForError("Waiting for the next device; Ctrl-C ends."));
    child.Signal(SIGKILL);
    EXPECT_EQ(child.Finish().exitCode, 128 + SIGKILL);
    const std::string log = FileText(Path("upgrades.log"));
    ASSERT_EQ(Lines(log).size(), 1u) << log;
    EXPECT_NE(log.find("\"outcome\":\"upgraded\",\"exit_code\":0,"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

// The value of `key` in a line of the upgrade log, as it stands there: a
// string with its quotes, a number, or null; empty when the line has no
// such key.
std::string LogField(const std::string& line, const std::string& key)
{
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("[{,]\"" + key + "\":(\"([^\"\\\\]|\\\\.)*\"|[^,}]*)")))
        return std::string();
    return match[1];
}

// Each outcome that leaves bad firmware or none has its own name in the
// log, with what was read of the device's checksum and the exit code.
TEST_F(CliTest, UpgradeLogNamesEachOutcomeWithItsFields)
{
    const std::string present = kDevicePresent;
    const struct {
        const char* outcome;
        std::string scenario;
        const char* type;
        const char* linesSent;
        const char* retries;
        const char* deviceChecksum;
        const char* exitCode;
    } cases[] = {
        {"checksum_unexpected", present + "device.id = B\n", "Bravo", "3", "0", "\"5a5b\"", "6"},
        {"checksum_unreadable", present + "device.i2c_address = 0x20\n", "Alpha", "3", "0", "null", "6"},
        // Twenty sends of the first line, each refused.
        {"too_many_failures", present + "device.resend_line = 0 20\n", "Alpha", "0", "19", "null", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        std::remove(Path("upgrades.log").c_str());
        SimRun(c.scenario, {"upgrade", "-q", "-t", c.type, "--log", "upgrades.log", "tiny.hex"});
        const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
        ASSERT_EQ(lines.size(), 1u) << FileText(Path("upgrades.log"));
        EXPECT_EQ(LogField(lines[0], "outcome"), std::string("\"") + c.outcome + "\"") << lines[0];
        EXPECT_EQ(LogField(lines[0], "lines_sent"), c.linesSent) << lines[0];
        EXPECT_EQ(LogField(lines[0], "retries"), c.retries) << lines[0];
        EXPECT_EQ(LogField(lines[0], "device_checksum"), c.deviceChecksum) << lines[0];
        EXPECT_EQ(LogField(lines[0], "exit_code"), c.exitCode) << lines[0];
    }
}

// The firmware's SHA-256 covers the whole file, as sha256sum gives it, for
// a file of several read chunks (700 records, about 30 KiB).
TEST_F(CliTest, UpgradeLogHashesTheWholeFirmwareFile)
{
    // tiny.hex with 700 more records after its first, each byte the low
    // byte of its address.
    std::string hex = kTinyHex;
    hex.erase(hex.find(":00000001FF"));
    for (unsigned address = 0x10; address < 0x10 + 700 * 16; address += 16) {
        unsigned sum = 0x10 + (address >> 8) + (address & 0xFF);
        char record[64];
        int at = std::snprintf(record, sizeof record, ":10%04X00", address);
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned value = (address + k) & 0xFF;
            sum += value;
            at += std::snprintf(record + at, sizeof record - at, "%02X", value);
        }
        std::snprintf(record + at, sizeof record - at, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += record;
    }
    hex += ":00000001FF\n";
    Write("large.hex", hex);
    ASSERT_GT(hex.size(), 3u * 8192u);
    const ProcessResult sum = RunProcess({"/usr/bin/sha256sum", Path("large.hex")}, {}, folder_.Path());
    ASSERT_EQ(sum.exitCode, 0);

    SimRun(kDevicePresent, {"upgrade", "-q", "-t", "Alpha", "--log", "upgrades.log", "large.hex"});
    const std::vector<std::string> lines = Lines(FileText(Path("upgrades.log")));
    ASSERT_EQ(lines.size(), 1u) << FileText(Path("upgrades.log"));
    EXPECT_EQ(LogField(lines[0], "firmware_sha256"), "\"" + sum.out.substr(0, 64) + "\"") << lines[0];
    EXPECT_EQ(LogField(lines[0], "image_lines"), "703") << lines[0];
}

// A program running on the brick that uses port 1 would share the port
// with every device command: each stops it first, says so, and goes on.
TEST_F(CliTest, AProgramOnTheBrickIsStoppedBeforeACommandUsesPort1)
{
    const std::string program = "brick.program = sensor.rxe\nbrick.program_uses_port1 = yes\n";
    const std::string stopped = "Stopped the program sensor.rxe running on the NXT.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string scenario;
        std::string out;
        std::string received;  // the lines the device took
    } cases[] = {
        {{"upgrade", "-q", "-t", "Alpha", "tiny.hex"}, kDevicePresent + program, std::string(kUpgraded) + "\n",
         "# device 1\n:0800000051280010000000006F\n:103FF000FFFFFFFFFFFFFFFF0028000000000000A1\n:00000001FF\n"},
        {{"check", "-q"}, kDevicePresent + program,
         " Upgradable device (of type: Alpha) detected on Port 1. Disconnect the Device now.\n", "# device 1\n"},
        {{"checksum", "-t", "Alpha"}, kDeviceRunning + program, "Device Checksum: 2209\n", "# device 1\n"},
        {{"upgrade", "--dry-run", "-q", "-t", "NoSum----", "tiny.hex"}, kDevicePresent + program + "device.id = N\n",
         "Device of type NoSum---- detected on Port 1 of NXT \"SIMULATED\".\n"
         "The upgrade would send 2 lines (20 bytes), then wait for the device to start its firmware, in about 0:02 at "
         "the fast pace, for the USB round trip of 1.0 ms measured on this NXT.\n"
         "Dry run: nothing was sent. The device is left waiting in its bootloader.\n",
         "# device 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const ProcessResult result = SimRun(c.scenario, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, stopped);
        EXPECT_EQ(FileText(Path("received.txt")), c.received);
        const std::vector<std::string> telegrams = Lines(FileText(Path("telegrams.txt")));
        EXPECT_EQ(std::count(telegrams.begin(), telegrams.end(), "00 01"), 1) << "STOPPROGRAM, once";
    }
}

// A re-plugged brick ends the upgrade it cut short; --repeat waits for it
// and goes on with the next devices once that one is taken off.
TEST_F(CliTest, RepeatGoesOnAfterTheBrickIsPluggedInAgain)
{
    const ProcessResult result = SimRun(std::string(kDevicePresent) + "brick.replug_at_ms = 500\n",
                                        {"upgrade", "--pace", "standard", "--repeat", "-q", "-t", "Alpha", "tiny.hex"}, 3);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.out.find("Devices upgraded: 2, failed: 1\n"
                              "Device 1: Firmware may be corrupted. Retry the operation.\n"
                              "Device 2: Checksum: 5a5a\n"
                              "Device 3: Checksum: 5a5a\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("Connection to NXT lost: the NXT was disconnected."), std::string::npos);
    EXPECT_EQ(result.err.find("Can not connect"), std::string::npos) << "the wait for the brick is quiet";
}

// In real time, a brick whose channel is slow to finish each transaction
// (60 ms instead of 1) and a type without checksum register: the upgrade
// either puts the image into the device or says that it failed; it never
// ends complete with the device untouched.
TEST_F(CliTest, ASlowBrickChannelNeverEndsCompleteWithTheImageMissing)
{
    Write("slow.scenario", std::string(kDevicePresent) + "device.id = N\ntiming.transaction_done_ms = 60\n");
    std::vector<std::string> environment = Environment("slow.scenario");
    environment.push_back("NXT_SIM_MEMORY=" + Path("memory.hex"));
    const ProcessResult result =
        RunProcess({QB_CLI_PROGRAM, "upgrade", "-q", "-t", "NoSum----", "tiny.hex"}, environment, folder_.Path());
    ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 5) << result.err;
    if (result.exitCode == 0) {
        // The start bytes at 0, the rest of the row erased.
        EXPECT_NE(FileText(Path("memory.hex")).find(":100000005128001000000000FFFFFFFFFFFFFFFF6F\n"),
                  std::string::npos)
            << FileText(Path("memory.hex"));
    }
    EXPECT_EQ(result.exitCode, 0) << "a slow channel is no reason to fail: " << result.err;
}

// A bootloader that answers nothing while it programs a line: the first set
// is sent until it has met silence at every send, then taken, and the rest
// goes once each; the device holds the image, at either pace.
TEST_F(CliTest, ABootloaderSilentWhileItProgramsIsUpgradedAtBothPaces)
{
    for (const char* perLine : {"60", "100"}) {
        for (const char* pace : {"standard", "fast"}) {
            SCOPED_TRACE(std::string(perLine) + " ms per line, " + pace);
            std::remove(Path("memory.hex").c_str());
            const std::string scenario = std::string(kDevicePresent) + "device.silent_while_programming = yes\n"
                                         + "device.program_ms_per_word = 0\ndevice.program_ms_per_line = " + perLine
                                         + "\n";
            const ProcessResult result = SimRun(scenario, {"upgrade", "-q", "--pace", pace, "-t", "Alpha", "tiny.hex"},
                                                1, {}, {"NXT_SIM_MEMORY=" + Path("memory.hex")});
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out.rfind("Firmware Upgrade complete. Disconnect the Device now. (retries total: 19) "
                                       "Checksum: 5a5a\n",
                                       0),
                      0u)
                << result.out;
            EXPECT_EQ(FileText(Path("memory.hex")), kTinyInAlpha);
        }
    }
}

// Ctrl-C, SIGTERM or SIGHUP while the search waits for a device cancel it,
// as the dialog's Cancel does; the exit code names the signal.
TEST_F(CliTest, SignalDuringTheSearchCancelsIt)
{
    Write("empty.scenario", "device = none\n");
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        for (const char* command : {"check", "upgrade"}) {
            SCOPED_TRACE(std::string(command) + " " + strsignal(c.signal));
            std::vector<std::string> arguments = {QB_CLI_PROGRAM, command, "-t", "0"};
            if (std::string(command) == "upgrade")
                arguments.push_back("tiny.hex");
            ChildProcess child(arguments, Environment("empty.scenario"), folder_.Path());
            ASSERT_TRUE(child.WaitForError("Now connect your device to Port 1"));
            child.Signal(c.signal);
            const ProcessResult result = child.Finish();
            EXPECT_EQ(result.exitCode, c.exitCode);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("Device search cancelled.\n"), std::string::npos);
            EXPECT_EQ(result.err.find("giving up"), std::string::npos);
        }
    }
}

// Ctrl-C while the program connects to the brick, with a device that
// answers the first query at once: the search is cancelled before it
// starts, and nothing is sent on port 1.
TEST_F(CliTest, SignalWhileConnectingCancelsTheSearchBeforeItStarts)
{
    for (const std::string command : {"check", "upgrade"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = {command, "-t", "Alpha"};
        if (command == "upgrade")
            arguments.push_back("tiny.hex");
        const ProcessResult result = SimRun(kDevicePresent, arguments, 1, {"--ctrl-c-while-connecting"});
        EXPECT_EQ(result.exitCode, 130);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Device search cancelled.\n");
        // Telegrams are "<type> <opcode> ...": the brick was spoken to, but
        // nothing was asked of port 1 (SETINPUTMODE, LSGETSTATUS, LSWRITE,
        // LSREAD).
        const std::string telegrams = FileText(Path("telegrams.txt"));
        EXPECT_NE(telegrams.find("# brick 1\n01 9B\n"), std::string::npos) << telegrams;
        EXPECT_FALSE(std::regex_search(telegrams, std::regex("(^|\n).. (05|0E|0F|10) "))) << telegrams;
    }
}

// Once the transfer runs, Ctrl-C, SIGTERM and SIGHUP (twice, even) are not
// honoured: the terminal says so, the upgrade is finished and verified, the
// device holds the whole image, and the exit code is the upgrade's.
struct TransferSignalCase {
    const char* what;
    const char* pace;
    // At the fast pace the device takes its time to program each line, so
    // that the signals come while the transfer still runs.
    bool slowProgramming;
    int signal;
    const char* named;  // as the program names the signal
};

void PrintTo(const TransferSignalCase& c, std::ostream* os)
{
    *os << c.what;
}

// Each case upgrades on the real clock for seconds: as cases of their own
// they run side by side.
class CliTransferSignalTest : public CliTest, public ::testing::WithParamInterface<TransferSignalCase> {};

TEST_P(CliTransferSignalTest, SignalDuringTheTransferWaitsForTheUpgrade)
{
    const TransferSignalCase& c = GetParam();
    std::string scenario = kDevicePresent;
    if (c.slowProgramming)
        scenario += "device.program_ms_per_line = 150\n";
    Write("device.scenario", scenario);
    std::vector<std::string> environment = Environment("device.scenario");
    environment.push_back("NXT_SIM_MEMORY=" + Path("memory.hex"));
    ChildProcess child({QB_CLI_PROGRAM, "upgrade", "--pace", c.pace, "-t", "Alpha", "tiny.hex"}, environment,
                       folder_.Path());
    ASSERT_TRUE(child.WaitForError("Upgrade in progress ... Do not disconnect"));
    child.Signal(c.signal);
    ASSERT_TRUE(child.WaitForError("Upgrade in progress ... Cannot cancel!\n"));
    child.Signal(c.signal);
    const ProcessResult result = child.Finish();
    EXPECT_EQ(result.exitCode, 0);
    // The checksum proves that the whole image arrived; so does the dump.
    EXPECT_EQ(result.out, std::string(kUpgraded) + "\n");
    EXPECT_NE(result.err.find("Set 3 of 3"), std::string::npos);
    EXPECT_NE(result.err.find(std::string("quellbrook-upgrader-cli: ") + c.named
                              + " came while the device was being written; the upgrade was finished first\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(FileText(Path("memory.hex")), kTinyInAlpha);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliTransferSignalTest,
    ::testing::Values(TransferSignalCase{"standard pace SIGINT", "standard", false, SIGINT, "SIGINT (Ctrl-C)"},
                      TransferSignalCase{"standard pace SIGTERM", "standard", false, SIGTERM, "SIGTERM"},
                      TransferSignalCase{"standard pace SIGHUP", "standard", false, SIGHUP, "SIGHUP"},
                      TransferSignalCase{"fast pace SIGINT", "fast", true, SIGINT, "SIGINT (Ctrl-C)"},
                      TransferSignalCase{"fast pace SIGTERM", "fast", true, SIGTERM, "SIGTERM"},
                      TransferSignalCase{"fast pace SIGHUP", "fast", true, SIGHUP, "SIGHUP"}),
    NamedByWhat());

// A reader of the output that has gone before the first write (`| true`)
// or goes after the first line (`| head -1`) changes nothing: the upgrade is
// done and the exit code is the outcome's.
TEST_F(CliTest, AReaderThatGoesAwayChangesNothing)
{
    Write("present.scenario", kDevicePresent);
    std::vector<std::string> environment = Environment("present.scenario");
    environment.push_back("NXT_SIM_MEMORY=" + Path("memory.hex"));
    ChildSetup readerGone;
    readerGone.outputReaderGone = true;
    const ProcessResult upgrade =
        RunProcess({QB_CLI_PROGRAM, "upgrade", "-t", "Alpha", "tiny.hex"}, environment, folder_.Path(), readerGone);
    EXPECT_EQ(upgrade.exitCode, 0);
    EXPECT_EQ(FileText(Path("memory.hex")), kTinyInAlpha);
    const ProcessResult failed =
        RunProcess({QB_CLI_PROGRAM, "prepare", "-t", "0", "bad.hex"}, {}, folder_.Path(), readerGone);
    EXPECT_EQ(failed.exitCode, 2);

    const std::string blinker = std::string(QB_FIRMWARE_FIXTURES) + "/blinker.hex";
    const std::string pipeline = std::string("'") + QB_CLI_PROGRAM + "' prepare --lines -t Blinky '" + blinker
                                 + "' | head -1; echo \"exit ${PIPESTATUS[0]}\"";
    const ProcessResult head = RunProcess({"/bin/bash", "-c", pipeline}, {}, folder_.Path());
    EXPECT_EQ(head.out, ":020000040000FA\nexit 0\n");
}

// In a terminal the progress line is redrawn in place and always leaves
// the last column free, so it never wraps into a line left behind; narrow
// terminals get a shorter form. The last line shows the whole transfer, then
// the program says what the pause before the checksum is for.
TEST_F(CliTest, ProgressLineFitsTheTerminal)
{
    const std::string blinker = std::string(QB_FIRMWARE_FIXTURES) + "/blinker.hex";
    Write("box.scenario", std::string(kDevicePresent) + "device.id = K\n");
    const struct {
        int columns;
        const char* last;  // the last line drawn in place
    } cases[] = {
        {80, "Set 18 of 18 [##################] 100%, retries 0, elapsed 0:02, remaining 0:00"},
        {40, "Set 18 of 18 100%, retries 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        ChildSetup terminal;
        terminal.terminalColumns = c.columns;
        const ProcessResult result = RunProcess(
            {QB_CLI_SIM_RUN, "--scenario", Path("box.scenario"), "--", "upgrade", "-t", "Blinky", blinker}, {},
            folder_.Path(), terminal);
        // blinker.hex's checksum is not adjusted to 5a5a.
        EXPECT_EQ(result.exitCode, 6);
        // Every piece drawn in place: a carriage return, the line, and the
        // erasure of what a longer one before it left.
        std::vector<std::string> drawn;
        for (size_t start = result.err.find('\r'); start != std::string::npos;
             start = result.err.find('\r', start + 1)) {
            const size_t end = result.err.find("\033[K", start);
            if (end != std::string::npos && result.err.find_first_of("\r\n", start + 1) >= end)
                drawn.push_back(result.err.substr(start + 1, end - start - 1));
        }
        ASSERT_GE(drawn.size(), 18u);
        for (const std::string& line : drawn)
            EXPECT_LT(static_cast<int>(line.size()), c.columns) << line;
        std::vector<std::string> transfer;
        for (const std::string& line : drawn)
            if (!line.empty())
                transfer.push_back(line);
        EXPECT_EQ(transfer.back(), c.last);
        EXPECT_NE(result.err.find(std::string(c.last) + "\033[K\r\nAll sets sent. Reading the device checksum ...\r\n"),
                  std::string::npos);
    }
}

// In a terminal the search counts its attempts in place.
TEST_F(CliTest, SearchShowsItsAttemptsInTheTerminal)
{
    Write("box.scenario", "device = none\n");
    ChildSetup terminal;
    terminal.terminalColumns = 80;
    const ProcessResult result =
        RunProcess({QB_CLI_SIM_RUN, "--scenario", Path("box.scenario"), "--", "check"}, {}, folder_.Path(), terminal);
    EXPECT_EQ(result.exitCode, 4);
    for (const char* attempt : {"\rSearching for the device: attempt 1 of 101, 0:00\033[K",
                                "\rSearching for the device: attempt 101 of 101, 0:1"}) {
        EXPECT_NE(result.err.find(attempt), std::string::npos) << result.err.substr(0, 400);
    }
    EXPECT_EQ(Count(result.err, "Searching for the device: attempt "), 101);
}

// Outside files that are not regular files are refused at once with what
// they are, never waited on or read without end (the safety limit turns a
// hang into a failure).
TEST_F(CliTest, OutsideFilesMustBeRegularFiles)
{
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    Write("running.scenario", kDeviceRunning);
    const struct {
        const char* name;
        const char* kind;
    } files[] = {
        {"pipe", "a named pipe"},
        {"/dev/zero", "a device"},
        {"folder", "a folder"},
    };
    ChildSetup quick;
    quick.safetyLimitMs = 1000;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string name = file.name;
        const std::string path = name[0] == '/' ? name : Path(name);
        const std::string refusal = std::string(" is ") + file.kind + ", not a regular file";

        const ProcessResult firmware = RunProcess({QB_CLI_PROGRAM, "prepare", "-t", "0", name}, {}, folder_.Path(), quick);
        EXPECT_EQ(firmware.exitCode, 2);
        EXPECT_EQ(firmware.err, "Can not open the firmware hexfile: " + path + "\nIt" + refusal + ".\n");

        const ProcessResult config = RunProcess({QB_CLI_PROGRAM, "types", "--config", name}, {}, folder_.Path(), quick);
        EXPECT_EQ(config.exitCode, 2);
        EXPECT_EQ(config.err, "quellbrook-upgrader-cli: cannot read the device-type file " + name + ": it" + refusal + "\n");

        const ProcessResult scenario =
            RunProcess({QB_CLI_PROGRAM, "checksum", "-t", "0"}, {"NXT_SIMULATOR=" + name}, folder_.Path(), quick);
        EXPECT_EQ(scenario.exitCode, 3);
        EXPECT_EQ(scenario.err, "NXT_SIMULATOR: the scenario file " + name + refusal +
                                    "\nCan not connect to NXT.\nCause: the simulator scenario could not be read.\n");

        const ProcessResult log =
            RunProcess({QB_CLI_PROGRAM, "upgrade", "-t", "0", "--log", name, "tiny.hex"},
                       {"NXT_SIMULATOR=" + Path("running.scenario"), "NXT_TRACE=" + Path("trace.txt")}, folder_.Path(), quick);
        EXPECT_EQ(log.exitCode, 2);
        EXPECT_EQ(log.err, "quellbrook-upgrader-cli: cannot open the upgrade log " + name + ": it" + refusal + "\n");
        EXPECT_FALSE(SentAnything());

        // The program runs on without its trace.
        const ProcessResult trace = RunProcess({QB_CLI_PROGRAM, "checksum", "-t", "0"},
                                               {"NXT_SIMULATOR=" + Path("running.scenario"), "NXT_TRACE=" + name},
                                               folder_.Path(), quick);
        EXPECT_EQ(trace.exitCode, 0);
        EXPECT_EQ(trace.out, "Device Checksum: 2209\n");
        EXPECT_EQ(trace.err, "NXT_TRACE: cannot write the trace file " + name + ":" + refusal + "\n");
    }
}

// An output that is the same file as an input or another output of the run,
// by its own name, through a symlink or a hard link, or through a symlink to
// a file not there yet: refused before anything is sent, exit 2, and every
// file as it was.
TEST_F(CliTest, OutputsThatAreAnInputOrAnotherOutputAreRefused)
{
    Write("present.scenario", kDevicePresent);
    ASSERT_EQ(symlink("zandrel.cfg", Path("config-link").c_str()), 0);
    ASSERT_EQ(symlink(Path("tiny.hex").c_str(), Path("firmware-link").c_str()), 0);
    ASSERT_EQ(link(Path("tiny.hex").c_str(), Path("hard.hex").c_str()), 0);
    ASSERT_EQ(symlink("zandrel.cfg", Path("report.txt.trace").c_str()), 0);
    ASSERT_EQ(symlink("later", Path("later.trace").c_str()), 0);  // leads nowhere yet
    const struct {
        std::vector<std::string> arguments;
        std::string output;  // as the message names them
        std::string other;
    } cases[] = {
        {{"upgrade", "-t", "Alpha", "--log", "tiny.hex", "tiny.hex"}, "the upgrade log tiny.hex",
         "the firmware file tiny.hex"},
        {{"upgrade", "-t", "Alpha", "--log", "firmware-link", "tiny.hex"}, "the upgrade log firmware-link",
         "the firmware file tiny.hex"},
        {{"upgrade", "-t", "Alpha", "--log", "hard.hex", "tiny.hex"}, "the upgrade log hard.hex",
         "the firmware file tiny.hex"},
        {{"upgrade", "-t", "Alpha", "--log", "config-link", "tiny.hex"}, "the upgrade log config-link",
         "the device-type file " + Path("zandrel.cfg")},
        {{"upgrade", "-t", "Alpha", "--log", "present.scenario", "tiny.hex"}, "the upgrade log present.scenario",
         "the scenario file (NXT_SIMULATOR) " + Path("present.scenario")},
        {{"upgrade", "-t", "Alpha", "--log", "trace.txt", "tiny.hex"}, "the upgrade log trace.txt",
         "the trace file (NXT_TRACE) " + Path("trace.txt")},
        {{"diagnose", "--out", "zandrel.cfg"}, "the report file zandrel.cfg", "the device-type file " + Path("zandrel.cfg")},
        {{"diagnose", "--out", "report.txt"}, "the trace file report.txt.trace",
         "the device-type file " + Path("zandrel.cfg")},
        {{"diagnose", "--out", "later"}, "the trace file later.trace", "the report file later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ProcessResult result = Cli(c.arguments, "present.scenario");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err,
                  "quellbrook-upgrader-cli: " + c.output + " is the same file as " + c.other + "; give it another name\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(SentAnything());
        EXPECT_EQ(FileText(Path("tiny.hex")), kTinyHex);
        EXPECT_EQ(FileText(Path("zandrel.cfg")), kConfig);
        EXPECT_EQ(FileText(Path("present.scenario")), kDevicePresent);
        EXPECT_NE(access(Path("later").c_str(), F_OK), 0);
    }

    // Names of their own are kept: the log and the report are written.
    EXPECT_EQ(Cli({"upgrade", "-q", "-t", "Alpha", "--log", "upgrades.log", "tiny.hex"}, "present.scenario").exitCode, 0);
    EXPECT_EQ(Lines(FileText(Path("upgrades.log"))).size(), 1u);
}

// The memory dump is written when the program ends, here with the device
// still in its bootloader, and a firmware file name that is not valid text
// in the user's character set opens, as in the window program.
TEST_F(CliTest, DumpAtTheEndAndFileNamesOfAnyBytes)
{
    Write("present.scenario", kDevicePresent);
    std::vector<std::string> environment = Environment("present.scenario");
    environment.push_back("NXT_SIM_MEMORY=" + Path("memory.hex"));
    const ProcessResult check = RunProcess({QB_CLI_PROGRAM, "check"}, environment, folder_.Path());
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(FileText(Path("memory.hex")), ":00000001FF\n");

    const std::string latin1Name = "caf\xe9.hex";
    Write(latin1Name, kTinyHex);
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const std::vector<std::string> inLocale = {std::string("LC_ALL=") + locale};
        const ProcessResult opened = RunProcess({QB_CLI_PROGRAM, "prepare", "-t", "0", latin1Name}, inLocale, folder_.Path());
        EXPECT_EQ(opened.exitCode, 0);
        EXPECT_EQ(opened.out, "File processed (in: 2, prepared: 3, program checksum: 0x5a5a)\n");
        EXPECT_EQ(opened.err, "");
        // A name that is not there is shown byte for byte as given.
        const ProcessResult missing = RunProcess({QB_CLI_PROGRAM, "prepare", "-t", "0", "x" + latin1Name}, inLocale, folder_.Path());
        EXPECT_EQ(FirstLine(missing.err), "Can not open the firmware hexfile: " + Path("x" + latin1Name));
    }
}

// The diagnosis, on the virtual clock against the simulated brick: what it
// reports, what it concludes, and that it never writes to the device.
class DiagnoseTest : public CliTest {
protected:
    // cli_sim_run without a box: the one device stays on the port, and no
    // operator presses Ctrl-C when a "?" finds it running its firmware.
    ProcessResult Diagnose(const std::string& scenarioText, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {})
    {
        Write("diagnose.scenario", scenarioText);
        std::vector<std::string> command = {QB_CLI_SIM_RUN, "--scenario", Path("diagnose.scenario"), "--received",
                                            Path("received.txt"), "--elapsed", Path("elapsed.txt"), "--telegrams",
                                            Path("telegrams.txt"), "--", "diagnose"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProcess(command, environment, folder_.Path());
    }
};

// The text after "Label:" on the report's line for it; "(missing)" when
// the report has no such line.
std::string Field(const std::string& report, const std::string& label)
{
    for (const std::string& line : Lines(report)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, label.size() + 1, label + ":") != 0)
            continue;
        const size_t value = line.find_first_not_of(' ', start + label.size() + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return "(missing)";
}

struct Timing {
    double min = -1;
    double median = -1;
    double max = -1;
    int tries = 0;
};

// A timing line's figures, as "1.0 / 1.0 / 1.0 ms (20 tries)" gives them.
Timing TimingField(const std::string& report, const std::string& label)
{
    Timing timing;
    const std::string text = Field(report, label);
    std::sscanf(text.c_str(), "%lf / %lf / %lf ms (%d tries)", &timing.min, &timing.median, &timing.max, &timing.tries);
    return timing;
}

// Every LSWRITE in a trace file, as its transmit bytes and receive length.
struct TracedWrite {
    std::vector<unsigned> transmit;
    unsigned receiveLength = 0;
};

std::vector<TracedWrite> TracedWrites(const std::string& trace)
{
    std::vector<TracedWrite> writes;
    for (const std::string& line : Lines(trace)) {
        std::istringstream words(line);
        std::string time;
        std::string direction;
        std::vector<unsigned> bytes;
        words >> time >> direction;
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
        // 00 0F port length receive-length bytes...
        if (direction != "out" || bytes.size() < 5 || bytes[1] != 0x0F)
            continue;
        writes.push_back({std::vector<unsigned>(bytes.begin() + 5, bytes.end()), bytes[4]});
    }
    return writes;
}

// No write carries a byte to the device: every LSWRITE is the address alone,
// a register or "?" followed by a read, or the running firmware's checksum
// command ("?" into register 0x41). A hex-line byte (address and byte,
// nothing read) never goes out.
void ExpectNothingWrittenToTheDevice(const std::string& trace)
{
    const std::vector<TracedWrite> writes = TracedWrites(trace);
    EXPECT_FALSE(writes.empty());
    for (const TracedWrite& write : writes) {
        const bool query = write.transmit.size() == 1 || (write.transmit.size() == 2 && write.receiveLength > 0);
        const bool checksumCommand =
            write.transmit == std::vector<unsigned>{0x02, 0x41, 0x3F} && write.receiveLength == 0;
        EXPECT_TRUE(query || checksumCommand) << "LSWRITE of " << write.transmit.size() << " bytes, reading "
                                              << write.receiveLength;
    }
}

const char kDemoReport[] =
    "\n"
    "NXT\n"
    "  Found at:   a simulated brick, not on USB\n"
    "  Opened:     yes\n"
    "  Access:     not needed: the brick is simulated\n"
    "  Name:       SIMULATED\n"
    "  Bluetooth:  00:16:53:0A:0B:0C\n"
    "  Free flash: 72000 bytes\n"
    "  Firmware:   1.28, protocol 1.124\n"
    "  Battery:    8200 mV\n"
    "  Program:    none running\n"
    "  Fit:        yes\n"
    "\n"
    "Timings (min / median / max; port 1 polled every 1 ms, each poll one USB round trip more)\n"
    "  USB round trip of GETBATTERYLEVEL:              1.0 / 1.0 / 1.0 ms (20 tries)\n"
    "  Port 1 invalid after SETINPUTMODE:              22.0 / 22.0 / 22.0 ms (6 tries)\n"
    "  Channel busy after a one-byte LSWRITE to 0x02:  4.0 / 4.0 / 4.0 ms (10 tries)\n"
    "  One-byte read from 0x02 until its byte is in:   6.0 / 6.0 / 6.0 ms (10 tries)\n"
    "\n"
    "Port 1\n"
    "  Device type:      Alpha (row 0): bootloader 0xFC, running firmware 0x02, checksum register 0x42\n"
    "  Receive ring:     empty\n"
    "  Running firmware: 0x02 answers its checksum register: checksum 2209\n"
    "  Bootloader:       0xFC gives no answer to \"?\"\n"
    "  Status bytes seen:\n"
    "    0x00: all well: the port took the command, or its last transaction was done (n times)\n"
    "    0x20: a transaction was still under way (n times)\n"
    "    0xDD: the bus transaction failed: no device answered, or it held the clock (n times)\n"
    "    0xE0: the port was not ready (n times)\n"
    "\n"
    "Verdict: fit for an upgrade: the device runs its firmware; when the upgrade asks, plug it in again, so that "
    "its bootloader starts.\n"
    "Pace: the fast pace, the default, would be expected to help on this brick: about 2.4 times faster "
    "per byte than --pace standard.\n"
    "  Each byte of a hex line is a bus write of its own. One costs about 12.0 ms at the standard pace,\n"
    "  which sleeps 10 ms before each poll of the channel, and about 5.0 ms at the fast pace,\n"
    "  polled as soon as the channel is done: 22 writes of a line of 16 data bytes take about 264 ms against "
    "about 110 ms.\n"
    "  How fast the bootloader takes bytes is not measured: that shows only in an upgrade.\n";

// The demo brick with its device running the firmware: the whole report
// (its first line names the system it ran on; the counts of status bytes
// follow the probes' polls and are left out).
TEST_F(DiagnoseTest, ReportsTheDemoBrickAndItsRunningDevice)
{
    const ProcessResult result = Diagnose("device.id = A\n", {"-t", "Alpha"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string header = "Quellbrook Firmware Upgrader diagnosis: quellbrook-upgrader-cli 1.17 on ";
    EXPECT_EQ(FirstLine(result.out).rfind(header, 0), 0u);
    // Then the device-type file that was read.
    const std::string typesLine = "Device types: " + Path("zandrel.cfg") + "\n";
    std::string rest = result.out.substr(result.out.find('\n') + 1);
    ASSERT_EQ(rest.rfind(typesLine, 0), 0u) << rest;
    rest = std::regex_replace(rest.substr(typesLine.size()), std::regex(R"(\(\d+ times?\))"), "(n times)");
    EXPECT_EQ(rest, kDemoReport);
    EXPECT_EQ(result.err, "Asking the NXT and the device on port 1; this takes a few seconds ...\n");
}

// The timings measured on the virtual clock are the brick's settings: the
// round trip exactly, the rest within one poll (1 ms of sleep and a round
// trip) after the moment the simulated channel reaches the awaited state.
TEST_F(DiagnoseTest, TimingsAreTheSimulatedBricksWithinOnePoll)
{
    const struct {
        unsigned roundTrip, invalid, start, done, busUsPerByte;
    } cases[] = {
        {1, 20, 2, 1, 1000},
        {3, 37, 4, 2, 2000},
        {2, 15, 1, 3, 850},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roundTrip * 1000 + c.invalid);
        const std::string scenario =
            "device.id = A\n" + std::string("timing.usb_round_trip_ms = ") + std::to_string(c.roundTrip) +
            "\ntiming.type_change_invalid_ms = " + std::to_string(c.invalid) +
            "\ntiming.transaction_start_ms = " + std::to_string(c.start) +
            "\ntiming.transaction_done_ms = " + std::to_string(c.done) +
            "\ntiming.bus_us_per_byte = " + std::to_string(c.busUsPerByte) + "\n";
        const ProcessResult result = Diagnose(scenario, {"-q", "-t", "Alpha"});
        EXPECT_EQ(result.exitCode, 0);
        const double poll = c.roundTrip + 1;
        const auto busMs = [&](int bytes) { return (bytes * c.busUsPerByte + 999) / 1000; };
        const struct {
            const char* label;
            int tries;
            double from;  // when the simulated brick reaches the state
        } expected[] = {
            {"USB round trip of GETBATTERYLEVEL", 20, static_cast<double>(c.roundTrip)},
            // The new type is applied on the brick's next tick.
            {"Port 1 invalid after SETINPUTMODE", 6, c.invalid + 1.0},
            {"Channel busy after a one-byte LSWRITE to 0x02", 10, c.start + busMs(1) + c.done + 0.0},
            // The address, the address again for the read, the byte read.
            {"One-byte read from 0x02 until its byte is in", 10, c.start + busMs(3) + 0.0},
        };
        for (const auto& e : expected) {
            SCOPED_TRACE(e.label);
            const Timing timing = TimingField(result.out, e.label);
            EXPECT_EQ(timing.tries, e.tries);
            // The virtual clock makes every try alike.
            EXPECT_EQ(timing.min, timing.max);
            EXPECT_EQ(timing.median, timing.min);
            EXPECT_GE(timing.median, e.from);
            EXPECT_LT(timing.median, e.from + poll);
        }
        EXPECT_EQ(TimingField(result.out, "USB round trip of GETBATTERYLEVEL").median, c.roundTrip);
    }
}

// The brick's own facts and whether an upgrade would take it; a refused
// brick is still measured and its port still asked.
TEST_F(DiagnoseTest, JudgesTheBrickAsConnectingWould)
{
    const struct {
        const char* what;
        std::string scenario;
        int exitCode;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string verdict;
    } cases[] = {
        {"weak battery", "device.id = A\nbrick.battery_mv = 6499\n", 3,
         {{"Battery", "6499 mV"}, {"Fit", "no: its battery, 6499 mV, is below 6500 mV"},
          {"USB round trip of GETBATTERYLEVEL", "1.0 / 1.0 / 1.0 ms (20 tries)"},
          {"Running firmware", "0x02 answers its checksum register: checksum 2209"}},
         "not fit for an upgrade: the NXT would be refused: its battery, 6499 mV, is below 6500 mV"},
        {"old firmware and weak battery", "device.id = A\nbrick.firmware = 1.0\nbrick.battery_mv = 6000\n", 3,
         {{"Firmware", "1.00, protocol 1.124"},
          {"Fit", "no: its firmware 1.00 is older than 1.05; its battery, 6000 mV, is below 6500 mV"},
          {"Channel busy after a one-byte LSWRITE to 0x02", "4.0 / 4.0 / 4.0 ms (10 tries)"}},
         "not fit for an upgrade: the NXT would be refused: its firmware 1.00 is older than 1.05; its battery, "
         "6000 mV, is below 6500 mV"},
        {"firmware 1.05, battery 6500 mV", "device.id = A\nbrick.firmware = 1.5\nbrick.battery_mv = 6500\n", 0,
         {{"Firmware", "1.05, protocol 1.124"}, {"Fit", "yes"}},
         "fit for an upgrade: the device runs its firmware; when the upgrade asks, plug it in again, so that its "
         "bootloader starts"},
        {"a named brick of its own", "device.id = A\nbrick.name = Workbench 2\nbrick.bluetooth = 00:16:53:AA:BB:CC\n"
         "brick.free_flash = 1234\nbrick.protocol = 1.99\n", 0,
         {{"Name", "Workbench 2"}, {"Bluetooth", "00:16:53:AA:BB:CC"}, {"Free flash", "1234 bytes"},
          {"Firmware", "1.28, protocol 1.99"}},
         "fit for an upgrade: the device runs its firmware; when the upgrade asks, plug it in again, so that its "
         "bootloader starts"},
        {"no brick", "brick.present = no\n", 3,
         {{"Found at", "no NXT found"}, {"Opened", "no: no NXT found on USB"},
          {"What to do", "connect the NXT by USB and switch it on (lsusb then lists 0694:0002); a brick that only "
                         "ticks is in firmware-update mode and needs its firmware back first"},
          {"Battery", "(missing)"}, {"USB round trip of GETBATTERYLEVEL", "(missing)"}},
         "not fit for an upgrade: the NXT could not be opened (no NXT found on USB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = Diagnose(c.scenario, {"-q", "-t", "Alpha"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        for (const auto& field : c.fields)
            EXPECT_EQ(Field(result.out, field.first), field.second) << field.first;
        EXPECT_EQ(Field(result.out, "Verdict"), c.verdict + ".");
    }
}

// A program running on the brick is reported, and left running: the
// diagnosis only asks.
TEST_F(DiagnoseTest, ReportsAProgramOnTheBrickAndLeavesItRunning)
{
    const ProcessResult result = Diagnose(std::string(kDevicePresent) + "brick.program = sensor.rxe\n"
                                                                         "brick.program_uses_port1 = yes\n",
                                          {"-q", "-t", "Alpha"});
    EXPECT_EQ(Field(result.out, "Program"), "sensor.rxe is running: left running here, though its own use of port 1 "
                                            "may disturb what follows; upgrade, check and checksum stop it first");
    EXPECT_EQ(result.err.find("Stopped the program"), std::string::npos) << result.err;
    const std::vector<std::string> telegrams = Lines(FileText(Path("telegrams.txt")));
    EXPECT_EQ(std::count(telegrams.begin(), telegrams.end(), "00 11"), 1) << "asked once";
    EXPECT_EQ(std::count(telegrams.begin(), telegrams.end(), "00 01"), 0) << "never stopped";
}

// What answers at the type's two addresses, what stale ring bytes and a
// device that holds the clock look like, and the verdict each gives.
TEST_F(DiagnoseTest, JudgesWhatAnswersOnPort1)
{
    const std::string bootloader = std::string(kDevicePresent);
    const struct {
        const char* what;
        std::string scenario;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string verdict;
    } cases[] = {
        {"its bootloader", bootloader, {"-t", "Alpha"}, 0,
         {{"Running firmware", "0x02 gives no checksum from register 0x42"},
          {"Bootloader", "0xFC answers \"?\" with 'A' (0x41), type Alpha"}},
         "fit for an upgrade: the bootloader of Alpha answers on port 1"},
        {"the bootloader of another type", bootloader + "device.id = B\n", {"-t", "Alpha"}, 4,
         {{"Bootloader", "0xFC answers \"?\" with 'B' (0x42), type Bravo"}},
         "not fit for an upgrade: the bootloader on port 1 answers as 'B' (0x42), type Bravo, not as Alpha's 'A' "
         "(0x41)"},
        {"a bootloader, no type chosen", bootloader, {}, 0,
         {{"Device type", "none chosen (--type): the bootloader is asked at 0xFC"},
          {"Running firmware", "not asked: no device type chosen (--type)"},
          {"Channel busy after a one-byte LSWRITE to 0xFC", "4.0 / 4.0 / 4.0 ms (10 tries)"}},
         "fit for an upgrade: a bootloader of type Alpha answers on port 1; name its type with --type to upgrade it"},
        {"a type without checksum register", bootloader + "device.id = N\n", {"-t", "NoSum----"}, 0,
         {{"Running firmware", "not asked: NoSum---- has no checksum register"}},
         "fit for an upgrade: the bootloader of NoSum---- answers on port 1"},
        {"no device", "device = none\n", {"-t", "Alpha"}, 4,
         {{"Channel busy after a one-byte LSWRITE to 0xFC", "not measured (10 tries: 10 ended in 0xDD)"},
          {"Pace", "not known, since the channel's busy time could not be measured."}},
         "not fit for an upgrade: no device answers on port 1 at 0x02 or 0xFC"},
        {"no device, no type chosen", "device = none\n", {}, 4, {},
         "not fit for an upgrade: no device answers on port 1 at 0xFC; with --type its running firmware is asked "
         "as well"},
        // The firmware of an earlier, killed program left a reply waiting:
        // it is shown, and it never passes for a device's answer.
        {"stale ring bytes, no device", "brick.receive_ring = 41 11\ndevice = none\n", {"-t", "Alpha"}, 4,
         {{"Receive ring", "2 bytes left by an earlier program, read and discarded: 41 11"},
          {"Bootloader", "0xFC gives no answer to \"?\""}},
         "not fit for an upgrade: no device answers on port 1 at 0x02 or 0xFC"},
        {"stale ring bytes before a running device", "device.id = A\nbrick.receive_ring = 54\n", {"-t", "Alpha"}, 0,
         {{"Receive ring", "1 byte left by an earlier program, read and discarded: 54"},
          {"Running firmware", "0x02 answers its checksum register: checksum 2209"}},
         "fit for an upgrade: the device runs its firmware; when the upgrade asks, plug it in again, so that its "
         "bootloader starts"},
        // Writes are acknowledged, every reply is lost to the clock hold.
        {"a bootloader that holds the clock", bootloader + "device.reply_hold_us = 500\n", {"-t", "Alpha"}, 4,
         {{"One-byte read from 0xFC until its byte is in", "not measured (10 tries: 10 ended in 0xDD)"},
          {"Channel busy after a one-byte LSWRITE to 0xFC", "4.0 / 4.0 / 4.0 ms (10 tries)"}},
         "not fit for an upgrade: no device answers on port 1 at 0x02 or 0xFC; something acknowledges 0xFC, but its "
         "replies fail: it may hold the clock longer than the brick allows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = Diagnose(c.scenario, arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        for (const auto& field : c.fields)
            EXPECT_EQ(Field(result.out, field.first), field.second) << field.first;
        EXPECT_EQ(Field(result.out, "Verdict"), c.verdict + ".");
        // Every status byte seen is named in words.
        EXPECT_NE(result.out.find("    0xE0: the port was not ready ("), std::string::npos);
        if (c.exitCode == 4) {
            EXPECT_NE(result.out.find("    0xDD: the bus transaction failed: no device answered, or it held the "
                                      "clock ("),
                      std::string::npos);
        }
    }
}

// A brick that stays on USB but stops answering costs a USB timeout per
// telegram: the diagnosis ends within seconds, says where, and judges the
// brick lost, wherever it froze.
TEST_F(DiagnoseTest, EndsWithinSecondsWhenTheBrickStopsAnswering)
{
    const struct {
        unsigned after;  // telegrams answered
        const char* during;
    } cases[] = {
        {2, "the USB round trips"},
        {30, "the set-up of port 1"},
        // The checksum read gives up at its first silent poll; the "?"
        // that follows finds the brick lost.
        {38, "the \"?\" query"},
        {100, "the channel timings"},
        {140, "the \"?\" query"},
        {220, "the port's settling after SETINPUTMODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        const std::string scenario = "device.id = A\nfault.frozen_after_commands = " + std::to_string(c.after) + "\n";
        const ProcessResult result = Diagnose(scenario, {"-q", "-t", "0"});
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(Field(result.out, "Stopped"), std::string("the NXT stopped answering during ") + c.during +
                                                    " (the NXT did not answer in time); the diagnosis ended there.");
        EXPECT_EQ(Field(result.out, "Verdict"),
                  "not fit for an upgrade: the NXT stopped answering (the NXT did not answer in time).");
        EXPECT_LT(std::atol(FileText(Path("elapsed.txt")).c_str()), 8000) << "virtual milliseconds";
    }
}

// --out writes the report as printed, and beside it the run's trace, line
// for line what NXT_TRACE gets; the trace shows that nothing was written to
// the device, whose memory and lines taken stay as they were.
TEST_F(DiagnoseTest, OutWritesTheReportAndTheTraceThatNxtTraceWouldGet)
{
    for (const char* scenario : {kDevicePresent, "device.id = A\n"}) {
        SCOPED_TRACE(scenario);
        const ProcessResult traced = Diagnose(scenario, {"-q", "-t", "Alpha"}, {"NXT_TRACE=" + Path("nxt.trace")});
        const ProcessResult out = Diagnose(scenario, {"-q", "-t", "Alpha", "--out", "report.txt"},
                                           {"NXT_SIM_MEMORY=" + Path("memory.hex")});
        EXPECT_EQ(out.exitCode, traced.exitCode);
        EXPECT_EQ(out.out, traced.out + "\nThe telegram trace of this run is in report.txt.trace; send it with this "
                                        "report.\n");
        EXPECT_EQ(FileText(Path("report.txt")), out.out);
        const std::string trace = FileText(Path("report.txt.trace"));
        EXPECT_EQ(trace, FileText(Path("nxt.trace")));
        ExpectNothingWrittenToTheDevice(trace);
        EXPECT_EQ(FileText(Path("received.txt")), "# device 1\n");
        EXPECT_EQ(FileText(Path("memory.hex")), ":00000001FF\n");
    }
}

// --scenario-out writes the brick as measured; the simulator playing that
// file gives diagnose the same brick, the same port 1 and timings within
// one poll of the measured ones.
TEST_F(DiagnoseTest, ScenarioOutReplaysTheBrickAsMeasured)
{
    const struct {
        const char* what;
        std::string scenario;
        double roundTrip;
    } cases[] = {
        {"a slow link, a device running its firmware, bytes left in the ring",
         "device.id = A\nbrick.name = Work bench\nbrick.firmware = 1.31\nbrick.battery_mv = 7400\n"
         "brick.bluetooth = 00:16:53:12:34:56\nbrick.free_flash = 1234\nbrick.receive_ring = 54 11\n"
         "timing.usb_round_trip_ms = 3\ntiming.type_change_invalid_ms = 37\ntiming.transaction_start_ms = 4\n"
         "timing.transaction_done_ms = 2\ntiming.bus_us_per_byte = 2000\n",
         3},
        {"a device waiting in its bootloader",
         std::string(kDevicePresent) + "device.id = B\ntiming.usb_round_trip_ms = 2\n"
                                       "timing.type_change_invalid_ms = 15\ntiming.transaction_start_ms = 1\n"
                                       "timing.transaction_done_ms = 3\ntiming.bus_us_per_byte = 850\n",
         2},
        {"nothing on port 1", "device = none\n", 1},
    };
    const char* const timings[] = {"USB round trip of GETBATTERYLEVEL", "Port 1 invalid after SETINPUTMODE",
                                   "Channel busy after a one-byte LSWRITE to 0xFC",
                                   "Channel busy after a one-byte LSWRITE to 0x02",
                                   "One-byte read from 0xFC until its byte is in",
                                   "One-byte read from 0x02 until its byte is in"};
    const char* const facts[] = {"Name",         "Bluetooth",        "Free flash", "Firmware",
                                 "Battery",      "Receive ring",     "Running firmware", "Bootloader"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult measured =
            Diagnose(c.scenario, {"-q", "-t", "Alpha", "--scenario-out", "measured.scenario"});
        const std::string written = FileText(Path("measured.scenario"));
        ASSERT_FALSE(written.empty());
        const ProcessResult replayed = Diagnose(written, {"-q", "-t", "Alpha"});
        EXPECT_EQ(replayed.exitCode, measured.exitCode) << written;
        for (const char* fact : facts)
            EXPECT_EQ(Field(replayed.out, fact), Field(measured.out, fact)) << fact << "\n" << written;
        EXPECT_EQ(Field(replayed.out, "Verdict"), Field(measured.out, "Verdict"));
        const double poll = c.roundTrip + 1;
        for (const char* label : timings) {
            const Timing original = TimingField(measured.out, label);
            const Timing replay = TimingField(replayed.out, label);
            EXPECT_EQ(replay.tries, original.tries) << label;
            if (original.tries == 0)
                continue;
            EXPECT_LT(std::fabs(replay.median - original.median), poll) << label << "\n" << written;
        }
    }
}

// The scenario file is an output: one that names a file the run reads, or
// its report, is refused before the NXT is spoken to, and left as it was.
TEST_F(DiagnoseTest, ScenarioOutNeverNamesAFileTheRunReadsOrWrites)
{
    Write("report.txt", "an earlier report\n");
    Write("nxt.scenario", "device.id = A\n");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* clash;
    } cases[] = {
        {"zandrel.cfg", {}, {}, "the device-type file"},
        {"./report.txt", {"--out", "report.txt"}, {}, "the report file"},
        {"./nxt.scenario", {}, {"NXT_SIMULATOR=" + Path("nxt.scenario")}, "the scenario file (NXT_SIMULATOR)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileText(Path(c.name));
        std::vector<std::string> command = {QB_CLI_PROGRAM, "diagnose", "-q", "--scenario-out", c.name};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> environment = c.environment;
        environment.push_back("NXT_TRACE=" + Path("nxt.trace"));
        const ProcessResult result = RunProcess(command, environment, folder_.Path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.rfind(std::string("quellbrook-upgrader-cli: the scenario file ") + c.name +
                                       " is the same file as " + c.clash + " ", 0),
                  0u)
            << result.err;
        EXPECT_EQ(FileText(Path(c.name)), before);
        EXPECT_NE(access(Path("nxt.trace").c_str(), F_OK), 0) << "nothing was sent";
    }
}

// A report or trace file that is not a regular file is refused before the
// NXT is spoken to.
TEST_F(DiagnoseTest, OutMustNameRegularFiles)
{
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("report.txt.trace").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string err;
    } cases[] = {
        {"folder",
         "quellbrook-upgrader-cli: cannot write the report file folder: it is a folder, not a regular file\n"},
        {"report.txt", "quellbrook-upgrader-cli: cannot write the trace file report.txt.trace: it is a folder, not a "
                       "regular file\n"},
        {"none/report.txt", "quellbrook-upgrader-cli: cannot write the report file none/report.txt: No such file or "
                            "directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = Diagnose("device.id = A\n", {"--out", c.name}, {"NXT_TRACE=" + Path("nxt.trace")});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(access(Path("nxt.trace").c_str(), F_OK), 0) << "nothing was sent";
        // Nothing is left behind: no report, no file made to try the names.
        EXPECT_EQ(Entries(folder_.Path()),
                  (std::vector<std::string>{"bad.hex", "diagnose.scenario", "elapsed.txt", "folder", "received.txt",
                                            "report.txt.trace", "telegrams.txt", "tiny.hex", "zandrel.cfg"}));
    }
}

// The trace file, whose name the user never gave, is made new: a link of
// its name is replaced, and what it pointed to is left alone. The report
// goes where a link the user named leads, replacing an older one whole.
TEST_F(DiagnoseTest, OutReplacesATraceLinkRatherThanWritingThroughIt)
{
    Write("precious.txt", "keep me\n");
    ASSERT_EQ(symlink(Path("precious.txt").c_str(), Path("report.txt.trace").c_str()), 0);
    Write("reports.txt", std::string(100000, 'x'));
    ASSERT_EQ(symlink("reports.txt", Path("report.txt").c_str()), 0);
    const ProcessResult result = Diagnose(kDevicePresent, {"-q", "-t", "Alpha", "--out", "report.txt"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(FileText(Path("precious.txt")), "keep me\n");
    struct stat info;
    ASSERT_EQ(lstat(Path("report.txt.trace").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(FileText(Path("report.txt.trace")).find(" out "), std::string::npos);
    ASSERT_EQ(lstat(Path("report.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(FileText(Path("reports.txt")), result.out);
}

// A file system that fills up during the run (here the file-size limit, as
// the trace test has it): no advice to send what is not whole, an exit code
// that says so, and no half report left.
TEST_F(DiagnoseTest, OutThatCannotBeWrittenWholeFailsAndAdvisesNothing)
{
    const struct {
        const char* limitBlocks;  // ulimit -f, in 1024-byte blocks
        bool reportFits;
    } cases[] = {{"4", true}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitBlocks);
        std::remove(Path("report.txt").c_str());
        Write("diagnose.scenario", kDevicePresent);
        // An ignored SIGXFSZ stays ignored across exec, so a write beyond the
        // limit fails with EFBIG as one to a full disk would.
        const ProcessResult result = RunProcess(
            {"/bin/bash", "-c", std::string("trap '' XFSZ; ulimit -f ") + c.limitBlocks + "; exec \"$@\"", "bash",
             QB_CLI_SIM_RUN, "--scenario", Path("diagnose.scenario"), "--", "diagnose", "-q", "-t", "Alpha", "--out",
             "report.txt"},
            {}, folder_.Path());
        EXPECT_EQ(result.exitCode, 7);
        EXPECT_EQ(result.out.find("send it"), std::string::npos);
        EXPECT_NE(result.out.find("Verdict: "), std::string::npos);
        EXPECT_NE(result.err.find("quellbrook-upgrader-cli: the trace file report.txt.trace could not be written whole\n"),
                  std::string::npos)
            << result.err;
        if (c.reportFits) {
            EXPECT_EQ(FileText(Path("report.txt")), result.out);
        } else {
            EXPECT_NE(result.err.find("quellbrook-upgrader-cli: writing the report file report.txt failed: File too large\n"),
                      std::string::npos)
                << result.err;
            EXPECT_NE(access(Path("report.txt").c_str(), F_OK), 0);
        }
        // No temporary file of either is left.
        for (const std::string& entry : Entries(folder_.Path()))
            EXPECT_TRUE(entry.rfind("report.txt.", 0) != 0 || entry == "report.txt.trace") << entry;
    }
}

}  // namespace

// The pace advice follows what was measured: only from writes a device
// acknowledged and the channel finished, and only where a device answered.
TEST_F(DiagnoseTest, PaceAdviceOnlyFromWritesThatAnAnsweringDeviceTook)
{
    const std::string bootloader = std::string(kDevicePresent);
    const struct {
        const char* what;
        std::string scenario;
        std::string pace;
    } cases[] = {
        {"a bootloader that answers", bootloader, "the fast pace, the default, would be expected to help on this brick"},
        {"writes acknowledged, but every reply lost to the clock hold", bootloader + "device.reply_hold_us = 500\n",
         "not known, since no device answered on port 1."},
        // The program's polls make the timed writes meet 0xE0 or its failed
        // transactions, and its reads of the ring may take the answer to
        // "?" as well: which of the two reasons is given depends on how its
        // polls fall among the diagnosis's, but no pace is advised.
        {"a program on the brick polling port 1",
         bootloader + "brick.program = Poll.rxe\nbrick.program_uses_port1 = yes\ntiming.usb_round_trip_ms = 4\n",
         "not known, since "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = Diagnose(c.scenario, {"-q", "-t", "Alpha"});
        const std::string pace = Field(result.out, "Pace");
        EXPECT_EQ(pace.rfind(c.pace, 0), 0u) << result.out;
        if (c.pace.rfind("not known", 0) == 0) {
            EXPECT_EQ(result.out.find("would"), std::string::npos) << result.out;
            // And the reason is one of the two the report gives, whole.
            EXPECT_TRUE(pace == "not known, since no device answered on port 1." ||
                        std::regex_match(pace, std::regex("not known, since [1-9][0-9]* of the 10 timed bus writes "
                                                          "were refused or failed \\(0xE0 or 0xDD\\)\\.")))
                << pace;
        }
    }
}
