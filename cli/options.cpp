// Reading the command line with getopt_long; every check that needs no file
// and no NXT is made here, so bad input is refused before anything is sent.
#include "cli/options.h"

#include "nxt/brick_looks.h"

#include <getopt.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Long options without a short form.
constexpr int kOptionNxt = 0x100;
constexpr int kOptionLog = 0x101;
constexpr int kOptionDryRun = 0x102;
constexpr int kPaceOption = 0x103;
constexpr int kOptionScenarioOut = 0x104;

const option kLongOptions[] = {
    {"type", required_argument, nullptr, 't'},
    {"config", required_argument, nullptr, 'c'},
    {"lines", no_argument, nullptr, 'l'},
    {"explain", no_argument, nullptr, 'e'},
    {"repeat", no_argument, nullptr, 'r'},
    {"pace", required_argument, nullptr, kPaceOption},
    {"out", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"nxt", required_argument, nullptr, kOptionNxt},
    {"log", required_argument, nullptr, kOptionLog},
    {"dry-run", no_argument, nullptr, kOptionDryRun},
    {"scenario-out", required_argument, nullptr, kOptionScenarioOut},
    {nullptr, 0, nullptr, 0},
};
// The leading ":" makes getopt report a missing value as ':' rather than
// '?', and keeps it from printing messages of its own.
const char kShortOptions[] = ":t:c:lero:qvhV";

// The --config line of every command that reads device types.
const char kConfigOption[] =
    "  -c, --config PATH  device-type file (default: the first zandrel.cfg found in\n"
    "                     the working folder, ~/.config/quellbrook-upgrader,\n"
    "                     /etc/quellbrook-upgrader, then the installed sample)\n";

// Options every command takes, for the end of each command's help.
const char kCommonOptions[] =
    "  -q, --quiet        no progress display\n"
    "  -v, --verbose      also show the progress texts as they happen\n"
    "  -h, --help         show this text\n"
    "\n"
    "Exit codes, signals and environment: quellbrook-upgrader-cli --help\n";

struct CommandRule {
    const char* name;
    bool takesFile;
    bool needsType;
    bool allowsType;
    bool readsTypes;   // reads the device-type file, and so takes --config
    const char* help;  // the command's own --help, before kCommonOptions
};

const CommandRule kCommands[] = {
    {"types", false, false, false, true,
     "Usage: quellbrook-upgrader-cli types [OPTIONS]\n"
     "\n"
     "Lists the device types of the config file, one tab-separated row each under\n"
     "a header: the index that --type takes, then the fields as the file writes\n"
     "them, and whether the start bytes hold a GOTO, the jump into the\n"
     "bootloader (yes or no).\n"
     "\n"
     "Options:\n"},
    {"prepare", true, true, true, true,
     "Usage: quellbrook-upgrader-cli prepare --type T [--lines|--explain] [OPTIONS] FILE\n"
     "\n"
     "Reads the Intel HEX file FILE and prepares it for device type T, as the\n"
     "window program's Open Firmware Hex File does; no NXT is needed. Prints\n"
     "\"File processed (...)\" with the counts and the program checksum, or with\n"
     "--lines every line an upgrade would send, in order.\n"
     "\n"
     "Options:\n"
     "  -t, --type T       device type: its index (as \"types\" lists it) or its\n"
     "                     name, in any letter case if that names one type only\n"
     "  -l, --lines        print the lines an upgrade would send\n"
     "  -e, --explain      also say what the preparation did with each record\n"},
    {"check", false, false, true, true,
     "Usage: quellbrook-upgrader-cli check [--type T] [OPTIONS]\n"
     "\n"
     "Looks for a device on sensor port 1 whose bootloader answers, and names its\n"
     "type from the config file. Nothing is written to the device.\n"
     "\n"
     "Options:\n"
     "  -t, --type T       ask at the bootloader address of type T (default: 0xFC)\n"
     "      --nxt NXT      the NXT to use (see \"bricks\")\n"},
    {"checksum", false, true, true, true,
     "Usage: quellbrook-upgrader-cli checksum --type T [OPTIONS]\n"
     "\n"
     "Asks the device of type T on sensor port 1, running its own firmware, for\n"
     "its firmware checksum: 5a5a after a good upgrade.\n"
     "\n"
     "Options:\n"
     "  -t, --type T       device type: its index (as \"types\" lists it) or its\n"
     "                     name, in any letter case if that names one type only\n"
     "      --nxt NXT      the NXT to use (see \"bricks\")\n"},
    {"upgrade", true, true, true, true,
     "Usage: quellbrook-upgrader-cli upgrade --type T [--repeat] [OPTIONS] FILE\n"
     "\n"
     "Upgrades the device of type T on sensor port 1 with the Intel HEX file FILE:\n"
     "waits for its bootloader, sends the firmware line by line, then reads the\n"
     "device checksum. Ctrl-C, SIGTERM and SIGHUP cancel the wait for the device;\n"
     "once the transfer has started they take effect only when the upgrade is\n"
     "finished and its checksum read.\n"
     "\n"
     "Options:\n"
     "  -t, --type T       device type: its index (as \"types\" lists it) or its\n"
     "                     name, in any letter case if that names one type only\n"
     "  -r, --repeat       after each upgrade wait for the next device, until Ctrl-C;\n"
     "                     ends with a summary\n"
     "      --pace PACE    fast (the default, as the window program): each byte as\n"
     "                     soon as the NXT has sent the one before; goes on at the\n"
     "                     standard pace from the first sign that the device does\n"
     "                     not keep up. standard: 10 ms and a confirming poll per\n"
     "                     byte, about twice as long\n"
     "      --nxt NXT      the NXT to use (see \"bricks\")\n"
     "      --dry-run      connect, prepare, find the device in its bootloader and\n"
     "                     tell what the upgrade would send and how long it would\n"
     "                     take, but send nothing: the device is left waiting in\n"
     "                     its bootloader\n"
     "      --log FILE     append one line for every device to FILE, written as soon\n"
     "                     as the device is done, and one for a run that ends\n"
     "                     without a device: a JSON object with the keys time\n"
     "                     (UTC), brick, brick_address, device_type, firmware_file,\n"
     "                     firmware_sha256, image_lines, lines_sent, retries,\n"
     "                     device_checksum, outcome, exit_code, sequence, started,\n"
     "                     duration_ms, program_version, pace, paced_down_at_set,\n"
     "                     nxt_firmware and nxt_battery_mv\n"},
    {"bricks", false, false, false, false,
     "Usage: quellbrook-upgrader-cli bricks [OPTIONS]\n"
     "\n"
     "Lists the NXTs on USB, one tab-separated row each under a header: name,\n"
     "Bluetooth address, firmware, battery in mV, and whether it is fit for an\n"
     "upgrade (firmware 1.05 or later, battery 6500 mV or more). A brick that\n"
     "another program is using is left alone and listed with its address only.\n"
     "--nxt takes its name or its address.\n"
     "\n"
     "Options:\n"},
    {"diagnose", false, false, true, true,
     "Usage: quellbrook-upgrader-cli diagnose [--type T] [--out FILE] [--scenario-out FILE] [--nxt NXT] [OPTIONS]\n"
     "\n"
     "Asks the NXT and the device on sensor port 1 what they are and how they\n"
     "behave, and prints a report to send with a question or a bug report: the\n"
     "brick, its USB place and access, timings of the USB link and of port 1, what\n"
     "answers at the type's bootloader and running firmware, a verdict and the pace\n"
     "the timings support. It only asks: nothing is written to the device's memory.\n"
     "Exits 0 when fit for an upgrade, 3 for an NXT problem, 4 when no device of\n"
     "the type answers, 7 when --out could not write the report or trace whole.\n"
     "\n"
     "Options:\n"
     "  -t, --type T       the device type whose addresses are asked (default: the\n"
     "                     bootloader address 0xFC alone)\n"
     "  -o, --out FILE     also write the report to FILE, and the telegram trace of\n"
     "                     the run to FILE.trace (in place of NXT_TRACE), each as a\n"
     "                     new file put in place whole; a link named FILE.trace is\n"
     "                     replaced, never written through\n"
     "      --scenario-out FILE\n"
     "                     also write the brick as measured (its identity, the\n"
     "                     timings, what port 1 answered) to FILE as a scenario\n"
     "                     that NXT_SIMULATOR=FILE replays\n"
     "      --nxt NXT      the NXT to ask (see \"bricks\")\n"},
};

const CommandRule* FindCommand(const std::string& name)
{
    for (const CommandRule& rule : kCommands)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

// The option as the user wrote it, for the error line.
std::string OptionName(int argc, char** argv, int shortOption)
{
    if (optind - 1 >= 0 && optind - 1 < argc && std::strncmp(argv[optind - 1], "--", 2) == 0)
        return argv[optind - 1];
    return std::string("-") + static_cast<char>(shortOption);
}

// The long form of an option, as the help writes it.
std::string LongName(int option)
{
    for (const struct option& known : kLongOptions)
        if (known.name != nullptr && known.val == option)
            return std::string("--") + known.name;
    return std::string("-") + static_cast<char>(option);
}

// The first argument that names a command, for the hint after an option
// error, which getopt reports before the arguments are sorted out.
std::string NamedCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (FindCommand(argv[i]) != nullptr)
            return argv[i];
    return std::string();
}

}  // namespace

bool ParseOptions(int argc, char** argv, CliOptions& options, std::string& error)
{
    options = CliOptions();
    std::vector<std::string> positional;
    optind = 1;
    opterr = 0;
    // A name or a path given empty is a slip: refused as a missing value.
    const auto refuseEmpty = [&](const char* name) {
        error = std::string("option ") + name + " needs a value";
        options.command = NamedCommand(argc, argv);
        return false;
    };
    // Each option once: a second value would silently replace the first.
    std::set<int> seen;
    int option = 0;
    while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        if (option != ':' && option != '?') {
            if (!seen.insert(option).second) {
                error = "option " + LongName(option) + " is given twice";
                options.command = NamedCommand(argc, argv);
                return false;
            }
            // "--log --quiet" lacks the log's name rather than naming a file
            // "--quiet".
            if (optarg != nullptr && std::strncmp(optarg, "--", 2) == 0) {
                error = "option " + LongName(option) + " needs a value";
                options.command = NamedCommand(argc, argv);
                return false;
            }
        }
        switch (option) {
        case 't':
            options.hasType = true;
            options.type = optarg;
            break;
        case 'c':
            options.configPath = optarg;
            if (options.configPath.empty())
                return refuseEmpty("--config");
            break;
        case 'l':
            options.lines = true;
            break;
        case 'e':
            options.explain = true;
            break;
        case 'r':
            options.repeat = true;
            break;
        case kPaceOption:
            if (std::strcmp(optarg, "fast") != 0 && std::strcmp(optarg, "standard") != 0) {
                error = "--pace takes standard or fast";
                options.command = NamedCommand(argc, argv);
                return false;
            }
            options.hasPace = true;
            options.fastPace = std::strcmp(optarg, "fast") == 0;
            break;
        case 'o':
            options.hasOut = true;
            options.outPath = optarg;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case kOptionNxt:
            options.nxt = optarg;
            if (options.nxt.empty())
                return refuseEmpty("--nxt");
            break;
        case kOptionDryRun:
            options.dryRun = true;
            break;
        case kOptionScenarioOut:
            options.scenarioOutPath = optarg;
            if (options.scenarioOutPath.empty())
                return refuseEmpty("--scenario-out");
            break;
        case kOptionLog:
            options.logPath = optarg;
            if (options.logPath.empty())
                return refuseEmpty("--log");
            break;
        case ':':
            error = "option " + OptionName(argc, argv, optopt) + " needs a value";
            options.command = NamedCommand(argc, argv);
            return false;
        default:
            // optopt is 0 for an unknown long option; argv then holds it.
            if (optopt != 0)
                error = std::string("unknown option -") + static_cast<char>(optopt);
            else
                error = std::string("unknown option ") + argv[optind - 1];
            options.command = NamedCommand(argc, argv);
            return false;
        }
    }
    for (int i = optind; i < argc; ++i)
        positional.emplace_back(argv[i]);

    if (options.version || (options.help && positional.empty()))
        return true;

    if (positional.empty()) {
        error = "no command given";
        return false;
    }
    const CommandRule* rule = FindCommand(positional[0]);
    if (rule == nullptr) {
        error = "unknown command \"" + positional[0] + "\"";
        return false;
    }
    options.command = positional[0];
    // The command's own help, whatever else the line holds.
    if (options.help)
        return true;
    const size_t expected = rule->takesFile ? 2 : 1;
    if (positional.size() < expected) {
        error = options.command + " needs a firmware file";
        return false;
    }
    if (positional.size() > expected) {
        error = "unexpected argument \"" + positional[expected] + "\"";
        return false;
    }
    if (rule->takesFile)
        options.file = positional[1];
    if (options.file.empty() && rule->takesFile) {
        error = "the firmware file name is empty";
        return false;
    }

    if (rule->needsType && !options.hasType) {
        error = options.command + " needs --type";
        return false;
    }
    if (options.hasType && !rule->allowsType) {
        error = "--type does not apply to " + options.command;
        return false;
    }
    if (options.lines && options.command != "prepare") {
        error = "--lines applies to prepare only";
        return false;
    }
    if (options.explain && options.command != "prepare") {
        error = "--explain applies to prepare only";
        return false;
    }
    if (options.lines && options.explain) {
        error = "--lines and --explain exclude each other";
        return false;
    }
    if (options.repeat && options.command != "upgrade") {
        error = "--repeat applies to upgrade only";
        return false;
    }
    if (options.hasPace && options.command != "upgrade") {
        error = "--pace applies to upgrade only";
        return false;
    }
    if (options.hasOut && options.command != "diagnose") {
        error = "--out applies to diagnose only";
        return false;
    }
    if (options.hasOut && options.outPath.empty()) {
        error = "the report file name is empty";
        return false;
    }
    if (!options.scenarioOutPath.empty() && options.command != "diagnose") {
        error = "--scenario-out applies to diagnose only";
        return false;
    }
    if (!options.logPath.empty() && options.command != "upgrade") {
        error = "--log applies to upgrade only";
        return false;
    }
    if (options.dryRun && options.command != "upgrade") {
        error = "--dry-run applies to upgrade only";
        return false;
    }
    // A rehearsal upgrades no device: there is nothing to repeat or record.
    if (options.dryRun && (options.repeat || !options.logPath.empty())) {
        error = options.repeat ? "--dry-run and --repeat exclude each other" : "--dry-run and --log exclude each other";
        return false;
    }
    if (!options.nxt.empty() && (options.command == "types" || options.command == "prepare" ||
                                 options.command == "bricks")) {
        error = "--nxt does not apply to " + options.command;
        return false;
    }
    // The brick keeps at most 15 characters of its name.
    if (options.nxt.size() > 15 && BluetoothAddressDigits(options.nxt).empty()) {
        error = "--nxt \"" + options.nxt + "\" is neither an NXT's name (at most 15 characters) nor a Bluetooth address";
        return false;
    }
    if (!options.configPath.empty() && !rule->readsTypes) {
        error = "--config does not apply to " + options.command;
        return false;
    }
    if (options.quiet && options.verbose) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    return true;
}

std::string HelpText(const std::string& command)
{
    if (const CommandRule* rule = FindCommand(command))
        return std::string(rule->help) + (rule->readsTypes ? kConfigOption : "") + kCommonOptions;
    return "Usage: quellbrook-upgrader-cli [OPTIONS] COMMAND [FILE]\n"
           "\n"
           "Upgrades the firmware of an I2C device on sensor port 1 of an NXT brick\n"
           "connected by USB, with the same steps and texts as the window program.\n"
           "\n"
           "Commands:\n"
           "  types                   list the device types of the config file\n"
           "  prepare --type T FILE   read FILE and prepare it for type T\n"
           "          [--lines]       print every line an upgrade would send instead\n"
           "          [--explain]     also say what the preparation did with each record\n"
           "  check [--type T]        look for an upgradable device on port 1\n"
           "  checksum --type T       read the firmware checksum of the device on port 1\n"
           "  upgrade --type T FILE   upgrade the device on port 1 with FILE\n"
           "          [--repeat]      then wait for the next device, until Ctrl-C\n"
           "          [--pace PACE]   fast (the default, slowing down if the device\n"
           "                          needs it) or standard\n"
           "          [--log FILE]    and record every run in FILE\n"
           "          [--dry-run]     or rehearse it, stopping before the first line\n"
           "  diagnose [--type T]     report what the NXT and port 1 are and how they\n"
           "          [--out FILE]    behave; also into FILE, with the trace\n"
           "  bricks                  list the NXTs on USB\n"
           "COMMAND --help shows what a command does and takes.\n"
           "\n"
           "Options:\n"
           "  -t, --type T       device type: its index (as \"types\" lists it) or its\n"
           "                     name, in any letter case if that names one type only\n"
           "  -c, --config PATH  device-type file (default: the first zandrel.cfg found in\n"
           "                     the working folder, ~/.config/quellbrook-upgrader,\n"
           "                     /etc/quellbrook-upgrader, then the installed sample)\n"
           "  -l, --lines        see prepare\n"
           "  -e, --explain      see prepare\n"
           "  -r, --repeat       see upgrade\n"
           "      --pace PACE    see upgrade\n"
           "  -o, --out FILE     see diagnose\n"
           "      --scenario-out FILE  see diagnose\n"
           "      --log FILE     see upgrade\n"
           "      --dry-run      see upgrade\n"
           "      --nxt NXT      the NXT to use, by its name or its Bluetooth address\n"
           "                     (00:16:53:0A:0B:0C), as \"bricks\" lists them; without\n"
           "                     it the first NXT found\n"
           "  -q, --quiet        no progress display\n"
           "  -v, --verbose      also show the progress texts as they happen\n"
           "  -h, --help         show this text\n"
           "  -V, --version      show the version\n"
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
}

std::string HelpHint(const std::string& command)
{
    const std::string program = "quellbrook-upgrader-cli";
    const std::string call = FindCommand(command) != nullptr ? program + " " + command : program;
    return "Try '" + call + " --help' for more information.\n";
}
