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

    CommandRecord& record = context.log.Record();
    TerminalUi ui(context.terminal, record, context.options.quiet);
    // A device that answers at once is found without a pulse, so Ctrl-C
    // pressed while connecting is honoured here.
    if (g_interruptRequested) {
        context.terminal.Result("Device search cancelled.");
        return kExitInterrupted;
    }
    context.log.StartRecord();
    CheckDeviceForUpgraderSupport(ui);
    PrintResultLine(context);

    if (record.cancelled)
        return kExitInterrupted;
    if (!record.panelNews.empty() && record.panelNews.back() == "No upgradable device detected.")
        return kExitNotDetected;
    return kExitSuccess;
}
