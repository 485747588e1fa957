// checksum: Calculate Device Checksum, the window program's own flow with
// the terminal in place of the panel: what the window program shows there is
// the result line here.
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/terminal_progress.h"
#include "device/calculate_device_checksum.h"

int RunChecksum(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    // Known from the table alone, so refused before the NXT is spoken to.
    if (UnmetChecksumPrecondition())
        return kExitBadInput;

    context.log.StartRecord();
    TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet);
    const DeviceChecksumResult result = CalculateChecksumOfDevice(ui);
    switch (result.outcome) {
    case ChecksumOutcome::Read:
        context.terminal.Result(result.news);
        return kExitSuccess;
    case ChecksumOutcome::Unreadable:
        context.terminal.Message(result.news);
        return kExitChecksumProblem;
    case ChecksumOutcome::NoConnection:
        return kExitNoNxt;
    case ChecksumOutcome::NoTypeSelected:
    case ChecksumOutcome::NoChecksumRegister:
        break;
    }
    return kExitBadInput;
}
