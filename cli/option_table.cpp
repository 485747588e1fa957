// The options of the command-line program, one row each: how it is written,
// its texts in the help, how its value is kept and what else it asks of the
// line. Which commands take it is written in their rows.
#include "cli/command_table.h"

#include "cli/options.h"
#include "nxt/brick_looks.h"

#include <cstring>

namespace {

// Stands in both text columns of the --type row, so the two wordings cannot drift apart. The "\n"
// marks where the text breaks into its next line.
const char kTypeText[] =
    "device type: its index (as \"types\" lists it) or its\n"
    "name, in any letter case if that names one type only";

// The search order is only prose here. The search itself goes through DeviceTypesPlaces, so a
// change of the places there has to be repeated in this text.
const char kConfigText[] =
    "device-type file (default: the first zandrel.cfg found in\n"
    "the working folder, ~/.config/quellbrook-upgrader,\n"
    "/etc/quellbrook-upgrader, then the installed sample)";

// Runs while getopt is still reading the line, so a bad word is refused before any check between
// options. The comparison is exact: "Fast" is refused, and so is an empty value, which this row
// lets through to here so that the error can list the two words.
bool StorePace(CliOptions& options, const char* value, std::string& error)
{
    if (std::strcmp(value, "fast") != 0 && std::strcmp(value, "standard") != 0) {
        error = "--pace takes standard or fast";
        return false;
    }
    // fastPace is true by default, so "--pace fast" changes nothing but hasPace, which alone tells
    // a pace that was asked for from the default.
    options.hasPace = true;
    options.fastPace = std::strcmp(value, "fast") == 0;
    return true;
}

// Called from CheckAgainstRow once the whole line is stored, so the order in which the two options
// were written does not matter. One row of the pair is enough to hold the check, since the
// conflict needs both to be given. RunPrepare, having loaded the file, prints either the lines or
// the explanation, never both.
bool CheckExplain(const CliOptions& options, std::string& error)
{
    if (options.lines) {
        error = "--lines and --explain exclude each other";
        return false;
    }
    return true;
}

// Catches --out "", which StoreOption passes because the row does not count an empty value as
// missing; the user then reads that the name is empty, not that the value is lacking.
bool CheckOut(const CliOptions& options, std::string& error)
{
    if (options.outPath.empty()) {
        error = "the report file name is empty";
        return false;
    }
    return true;
}

// A rehearsal upgrades no device: there is nothing to repeat or record.
bool CheckDryRun(const CliOptions& options, std::string& error)
{
    // An empty logPath can stand for "no --log" because that row refuses an empty value when it is
    // stored. With both --repeat and --log on the line, only --repeat is named.
    if (options.repeat || !options.logPath.empty()) {
        error = options.repeat ? "--dry-run and --repeat exclude each other" : "--dry-run and --log exclude each other";
        return false;
    }
    return true;
}

// The brick keeps at most 15 characters of its name.
bool CheckNxt(const CliOptions& options, std::string& error)
{
    // The length is tested first, so a value of up to 15 bytes passes as a name without a look at
    // its form. "00:16:53:0A:0B:0C" has 17 and passes only because BluetoothAddressDigits finds an
    // address in it. size() counts bytes, so a letter that takes two in UTF-8 counts twice.
    if (options.nxt.size() > 15 && BluetoothAddressDigits(options.nxt).empty()) {
        error = "--nxt \"" + options.nxt + "\" is neither an NXT's name (at most 15 characters) nor a Bluetooth address";
        return false;
    }
    return true;
}

bool CheckVerbose(const CliOptions& options, std::string& error)
{
    if (options.quiet) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    return true;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to rows and the name
// pointers that LongOptions hands to getopt stay valid.
const std::vector<OptionRow>& OptionTable()
{
    using O = CliOption;
    using S = OptionScope;
    // The rows must stand in the order of CliOption, because OptionOf uses the enum value as the
    // index. The order also decides which fault is reported first when several given options fail
    // their checks. A short name of 0 means long form only: --pace, at index 5, gets the getopt
    // code 0x105. A null value name makes the option a plain switch, whose store function is
    // passed a null value and must not read it.
    static const std::vector<OptionRow> options = {
        {O::kType, "type", 't', "T", false, S::kCommand, kTypeText, kTypeText,
         [](CliOptions& o, const char* value, std::string&) {
             // Kept as text, since the device types are loaded only after the line is parsed.
             // hasType tells --type "" from no --type at all.
             o.hasType = true;
             o.type = value;
             return true;
         },
         nullptr},
        {O::kConfig, "config", 'c', "PATH", true, S::kCommand, kConfigText, kConfigText,
         [](CliOptions& o, const char* value, std::string&) {
             // Nothing is opened here; RunCommandLine tests the file before loading it. A given
             // path is never empty, so an empty configPath safely means "search the usual places".
             o.configPath = value;
             return true;
         },
         nullptr},
        {O::kLines, "lines", 'l', nullptr, false, S::kCommand, "print the lines an upgrade would send", nullptr,
         [](CliOptions& o, const char*, std::string&) { return o.lines = true; }, nullptr},
        {O::kExplain, "explain", 'e', nullptr, false, S::kCommand,
         "also say what the preparation did with each record", nullptr,
         [](CliOptions& o, const char*, std::string&) { return o.explain = true; }, CheckExplain},
        {O::kRepeat, "repeat", 'r', nullptr, false, S::kCommand,
         "after each upgrade wait for the next device, until Ctrl-C;\n"
         "ends with a summary",
         nullptr, [](CliOptions& o, const char*, std::string&) { return o.repeat = true; }, nullptr},
        {O::kPace, "pace", 0, "PACE", false, S::kCommand,
         "fast (the default, as the window program): each byte as\n"
         "soon as the NXT has sent the one before; goes on at the\n"
         "standard pace from the first sign that the device does\n"
         "not keep up. standard: 10 ms and a confirming poll per\n"
         "byte, about twice as long",
         nullptr, StorePace, nullptr},
        {O::kOut, "out", 'o', "FILE", false, S::kCommand,
         "also write the report to FILE, and the telegram trace of\n"
         "the run to FILE.trace (in place of NXT_TRACE), each as a\n"
         "new file put in place whole; a link named FILE.trace is\n"
         "replaced, never written through",
         nullptr,
         [](CliOptions& o, const char* value, std::string&) {
             o.hasOut = true;
             o.outPath = value;
             return true;
         },
         CheckOut},
        {O::kScenarioOut, "scenario-out", 0, "FILE", true, S::kCommand,
         "also write the brick as measured (its identity, the\n"
         "timings, what port 1 answered) to FILE as a scenario\n"
         "that NXT_SIMULATOR=FILE replays",
         nullptr,
         [](CliOptions& o, const char* value, std::string&) {
             o.scenarioOutPath = value;
             return true;
         },
         nullptr},
        {O::kLog, "log", 0, "FILE", true, S::kCommand,
         "append one line for every device to FILE, written as soon\n"
         "as the device is done, and one for a run that ends\n"
         "without a device: a JSON object with the keys time\n"
         "(UTC), brick, brick_address, device_type, firmware_file,\n"
         "firmware_sha256, image_lines, lines_sent, retries,\n"
         "device_checksum, outcome, exit_code, sequence, started,\n"
         "duration_ms, program_version, pace, paced_down_at_set,\n"
         "nxt_firmware and nxt_battery_mv",
         nullptr,
         [](CliOptions& o, const char* value, std::string&) {
             o.logPath = value;
             return true;
         },
         nullptr},
        {O::kDryRun, "dry-run", 0, nullptr, false, S::kCommand,
         "connect, prepare, find the device in its bootloader and\n"
         "tell what the upgrade would send and how long it would\n"
         "take, but send nothing: the device is left waiting in\n"
         "its bootloader",
         nullptr, [](CliOptions& o, const char*, std::string&) { return o.dryRun = true; }, CheckDryRun},
        {O::kNxt, "nxt", 0, "NXT", true, S::kCommand, "the NXT to use (see \"bricks\")",
         "the NXT to use, by its name or its Bluetooth address\n"
         "(00:16:53:0A:0B:0C), as \"bricks\" lists them; without\n"
         "it the first NXT found",
         [](CliOptions& o, const char* value, std::string&) {
             o.nxt = value;
             return true;
         },
         CheckNxt},
        {O::kQuiet, "quiet", 'q', nullptr, false, S::kEveryCommand, "no progress display", nullptr,
         [](CliOptions& o, const char*, std::string&) { return o.quiet = true; }, nullptr},
        {O::kVerbose, "verbose", 'v', nullptr, false, S::kEveryCommand, "also show the progress texts as they happen",
         nullptr, [](CliOptions& o, const char*, std::string&) { return o.verbose = true; }, CheckVerbose},
        {O::kHelp, "help", 'h', nullptr, false, S::kEveryCommand, "show this text", nullptr,
         [](CliOptions& o, const char*, std::string&) { return o.help = true; }, nullptr},
        {O::kVersion, "version", 'V', nullptr, false, S::kProgram, nullptr, "show the version",
         [](CliOptions& o, const char*, std::string&) { return o.version = true; }, nullptr},
    };
    return options;
}

// Gives CheckAgainstRow the name of an option that a command needs but was not given.
const OptionRow& OptionOf(CliOption option)
{
    // The index is not range-checked, so a new CliOption value needs its row at the same position:
    // kNxt is 10 and finds the eleventh row.
    return OptionTable()[static_cast<size_t>(option)];
}
