// check: Check Device for Upgrader Support, the window program's own flow
// with the terminal as its dialog. --type only changes the bootloader
// address probed, as choosing a type before the check does there.
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_progress.h"
#include "device/check_device.h"

int RunCheck(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    if (const int ended = ConnectForSearch(context); ended != kExitSuccess)
        return ended;
    context.log.StartRecord();
    TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet);
    const CheckResult result = CheckDeviceForUpgraderSupport(ui);
    PrintResultLine(context, result.outcome == CheckOutcome::Detected);

    switch (result.outcome) {
    case CheckOutcome::Detected:
        return kExitSuccess;
    case CheckOutcome::NotDetected:
        return kExitNotDetected;
    case CheckOutcome::Cancelled:
        return InterruptedExitCode();
    case CheckOutcome::NoConnection:
    case CheckOutcome::BrickLost:
        break;
    }
    return kExitNoNxt;
}
