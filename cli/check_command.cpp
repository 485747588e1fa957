// check: Check Device for Upgrader Support, the window program's own flow
// with the terminal as its dialog. --type only changes the bootloader
// address probed, as choosing a type before the check does there.
#include "app/state.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_progress.h"
#include "device/check_device.h"
#include "nxt/nxt_connection.h"

int RunCheck(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    CatchInterrupts();
    if (!ConnectOnDemand())
        return kExitNoNxt;

    // A device that answers at once is found without a pulse, so Ctrl-C
    // pressed while connecting is honoured here.
    if (g_interruptRequested) {
        context.terminal.Result("Device search cancelled.");
        return kExitInterrupted;
    }
    context.log.StartRecord();
    TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet);
    const CheckResult result = CheckDeviceForUpgraderSupport(ui);
    PrintResultLine(context);

    switch (result.outcome) {
    case CheckOutcome::Detected:
        return kExitSuccess;
    case CheckOutcome::NotDetected:
        return kExitNotDetected;
    case CheckOutcome::Cancelled:
        return kExitInterrupted;
    case CheckOutcome::NoConnection:
        break;
    }
    return kExitNoNxt;
}
