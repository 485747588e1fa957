// Reading the command line with getopt_long; every check that needs no file
// and no NXT is made here, so bad input is refused before anything is sent.
#include "cli/options.h"

#include <getopt.h>

#include <cstring>
#include <vector>

namespace {

const option kLongOptions[] = {
    {"type", required_argument, nullptr, 't'},
    {"config", required_argument, nullptr, 'c'},
    {"lines", no_argument, nullptr, 'l'},
    {"explain", no_argument, nullptr, 'e'},
    {"repeat", no_argument, nullptr, 'r'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ":" makes getopt report a missing value as ':' rather than
// '?', and keeps it from printing messages of its own.
const char kShortOptions[] = ":t:c:lerqvhV";

struct CommandRule {
    const char* name;
    bool takesFile;
    bool needsType;
    bool allowsType;
};

const CommandRule kCommands[] = {
    {"types", false, false, false},
    {"prepare", true, true, true},
    {"check", false, false, true},
    {"checksum", false, true, true},
    {"upgrade", true, true, true},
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

}  // namespace

bool ParseOptions(int argc, char** argv, CliOptions& options, std::string& error)
{
    options = CliOptions();
    std::vector<std::string> positional;
    optind = 1;
    opterr = 0;
    int option = 0;
    while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (option) {
        case 't':
            options.hasType = true;
            options.type = optarg;
            break;
        case 'c':
            options.configPath = optarg;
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
        case ':':
            error = "option " + OptionName(argc, argv, optopt) + " needs a value";
            return false;
        default:
            // optopt is 0 for an unknown long option; argv then holds it.
            if (optopt != 0)
                error = std::string("unknown option -") + static_cast<char>(optopt);
            else
                error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
    }
    for (int i = optind; i < argc; ++i)
        positional.emplace_back(argv[i]);

    if (options.help || options.version)
        return true;

    if (positional.empty()) {
        error = "no command given";
        return false;
    }
    options.command = positional[0];
    const CommandRule* rule = FindCommand(options.command);
    if (rule == nullptr) {
        error = "unknown command \"" + options.command + "\"";
        return false;
    }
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
    if (options.quiet && options.verbose) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    return true;
}

const char* UsageText()
{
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
           "\n"
           "Options:\n"
           "  -t, --type T       device type: its index (as \"types\" lists it) or its\n"
           "                     exact name\n"
           "  -c, --config PATH  device-type file (default: zandrel.cfg in the working\n"
           "                     folder)\n"
           "  -l, --lines        see prepare\n"
           "  -e, --explain      see prepare\n"
           "  -r, --repeat       see upgrade\n"
           "  -q, --quiet        no progress display\n"
           "  -v, --verbose      also show the progress texts as they happen\n"
           "  -h, --help         show this text\n"
           "  -V, --version      show the version\n"
           "\n"
           "Results go to standard output, messages and progress to standard error.\n"
           "Ctrl-C cancels the device search; once the transfer has started it is not\n"
           "honoured, so a device is never left half written by it.\n"
           "\n"
           "Exit codes:\n"
           "  0    success\n"
           "  2    bad input: options, device type, config file or firmware file\n"
           "  3    no NXT: none found, or its firmware or battery refused\n"
           "  4    no device detected\n"
           "  5    transfer failed: device not responding or too many failures\n"
           "  6    device checksum unexpected or unreadable\n"
           "  130  interrupted by Ctrl-C during the device search\n"
           "  upgrade --repeat ends with 0 when every upgrade succeeded, else with 5\n"
           "  when a transfer failed, else 6.\n"
           "\n"
           "Environment:\n"
           "  NXT_SIMULATOR  \"demo\" or a scenario file: use a simulated NXT and device\n"
           "  NXT_TRACE      file to write every telegram to\n";
}
