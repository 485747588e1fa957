// The commands of the command-line program, one row each: the options it
// takes and how, its texts in the help, and the function that runs it.
#include "cli/command_table.h"

#include "cli/commands.h"

// Every lookup below reads this one table, and the pointers that FindCommand returns lead into it.
// They stay usable while the program runs because the rows are const and static. Each row is
// filled by position, in the order CommandRow declares its fields, so a field added in the middle
// of that struct shifts the values in every row here.
const std::vector<CommandRow>& CommandTable()
{
    using O = CliOption;
    // Built once, on the first call. An option cell with nullptr falls back on the option's own
    // help. The order of cells matters: kLines in "prepare" is kListedOrNext and pairs with
    // whatever cell follows it, here kExplain, so a cell put between them would become the
    // alternative in the usage line.
    static const std::vector<CommandRow> commands = {
        {"types", false,
         {{O::kConfig, Take::kOptional, nullptr}},
         "list the device types of the config file",
         {},
         "Lists the device types of the config file, one tab-separated row each under\n"
         "a header: the index that --type takes, then the fields as the file writes\n"
         "them, and whether the start bytes hold a GOTO, the jump into the\n"
         "bootloader (yes or no).\n",
         RunTypes},
        {"prepare", true,
         {{O::kType, Take::kNeeded, nullptr},
          {O::kLines, Take::kListedOrNext, nullptr},
          {O::kExplain, Take::kListed, nullptr},
          {O::kConfig, Take::kOptional, nullptr}},
         "read FILE and prepare it for type T",
         {{O::kLines, "print every line an upgrade would send instead"},
          {O::kExplain, "also say what the preparation did with each record"}},
         "Reads the Intel HEX file FILE and prepares it for device type T, as the\n"
         "window program's Open Firmware Hex File does; no NXT is needed. Prints\n"
         "\"File processed (...)\" with the counts and the program checksum, or with\n"
         "--lines every line an upgrade would send, in order.\n",
         RunPrepare},
        {"check", false,
         {{O::kType, Take::kListed, "ask at the bootloader address of type T (default: 0xFC)"},
          {O::kNxt, Take::kOptional, nullptr},
          {O::kConfig, Take::kOptional, nullptr}},
         "look for an upgradable device on port 1",
         {},
         "Looks for a device on sensor port 1 whose bootloader answers, and names its\n"
         "type from the config file. Nothing is written to the device.\n",
         RunCheck},
        {"checksum", false,
         {{O::kType, Take::kNeeded, nullptr},
          {O::kNxt, Take::kOptional, nullptr},
          {O::kConfig, Take::kOptional, nullptr}},
         "read the firmware checksum of the device on port 1",
         {},
         "Asks the device of type T on sensor port 1, running its own firmware, for\n"
         "its firmware checksum: 5a5a after a good upgrade.\n",
         RunChecksum},
        {"upgrade", true,
         {{O::kType, Take::kNeeded, nullptr},
          {O::kRepeat, Take::kListed, nullptr},
          {O::kPace, Take::kOptional, nullptr},
          {O::kNxt, Take::kOptional, nullptr},
          {O::kDryRun, Take::kOptional, nullptr},
          {O::kLog, Take::kOptional, nullptr},
          {O::kConfig, Take::kOptional, nullptr}},
         "upgrade the device on port 1 with FILE",
         {{O::kRepeat, "then wait for the next device, until Ctrl-C"},
          {O::kPace, "fast (the default, slowing down if the device\nneeds it) or standard"},
          {O::kLog, "and record every run in FILE"},
          {O::kDryRun, "or rehearse it, stopping before the first line"}},
         "Upgrades the device of type T on sensor port 1 with the Intel HEX file FILE:\n"
         "waits for its bootloader, sends the firmware line by line, then reads the\n"
         "device checksum. Ctrl-C, SIGTERM and SIGHUP cancel the wait for the device;\n"
         "once the transfer has started they take effect only when the upgrade is\n"
         "finished and its checksum read.\n",
         RunUpgrade},
        {"diagnose", false,
         {{O::kType, Take::kListed,
           "the device type whose addresses are asked (default: the\nbootloader address 0xFC alone)"},
          {O::kOut, Take::kListed, nullptr},
          {O::kScenarioOut, Take::kListed, nullptr},
          {O::kNxt, Take::kListed, "the NXT to ask (see \"bricks\")"},
          {O::kConfig, Take::kOptional, nullptr}},
         "report what the NXT and port 1 are and how they",
         {{O::kOut, "behave; also into FILE, with the trace"}},
         "Asks the NXT and the device on sensor port 1 what they are and how they\n"
         "behave, and prints a report to send with a question or a bug report: the\n"
         "brick, its USB place and access, timings of the USB link and of port 1, what\n"
         "answers at the type's bootloader and running firmware, a verdict and the pace\n"
         "the timings support. It only asks: nothing is written to the device's memory.\n"
         "Exits 0 when fit for an upgrade, 3 for an NXT problem, 4 when no device of\n"
         "the type answers, 7 when --out could not write the report or trace whole.\n",
         RunDiagnose},
        {"bricks", false,
         {},
         "list the NXTs on USB",
         {},
         "Lists the NXTs on USB, one tab-separated row each under a header: name,\n"
         "Bluetooth address, firmware, battery in mV, and whether it is fit for an\n"
         "upgrade (firmware 1.05 or later, battery 6500 mV or more). A brick that\n"
         "another program is using is left alone and listed with its address only.\n"
         "--nxt takes its name or its address.\n",
         RunBricks},
    };
    // Returned by reference: with a copy, FindCommand would hand out a pointer into a vector that
    // is gone when it returns.
    return commands;
}

// The comparison is of whole text and case-sensitive, so "check" does not find "checksum" and a
// shortened name finds nothing.
const CommandRow* FindCommand(const std::string& name)
{
    // The loop variable must stay a reference, since its address is what the caller gets.
    for (const CommandRow& command : CommandTable())
        if (name == command.name)
            return &command;
    // An empty name ends here too, so the result needs a test before it is used.
    return nullptr;
}

// The pointer leads into the options vector of the row passed in and lives no longer than that
// row. If a row listed an option twice, the first cell would win.
const OptionCell* CellOf(const CommandRow& command, CliOption option)
{
    for (const OptionCell& cell : command.options)
        if (cell.option == option)
            return &cell;
    // For "bricks", whose option list is empty, every option comes here.
    return nullptr;
}

// The scope decides first, and the row's cells count only for an option of kCommand scope. An
// every-command or program option is therefore accepted although CellOf finds nothing for it.
bool Takes(const CommandRow& command, CliOption option)
{
    return OptionOf(option).scope != OptionScope::kCommand || CellOf(command, option) != nullptr;
}

// True for every row except "bricks". Dropping the kConfig cell from a row changes this answer as
// well as the options it accepts.
bool ReadsDeviceTypes(const CommandRow& command)
{
    return CellOf(command, CliOption::kConfig) != nullptr;
}

// For kNxt the result is check, checksum, upgrade, diagnose; for kPace it is upgrade alone.
std::vector<std::string> CommandsTaking(CliOption option)
{
    std::vector<std::string> names;
    // CellOf is asked rather than Takes, which would say yes for all seven commands when the
    // option is an every-command one.
    for (const CommandRow& command : CommandTable())
        if (CellOf(command, option) != nullptr)
            names.emplace_back(command.name);
    // Empty when no row has a cell for the option.
    return names;
}
