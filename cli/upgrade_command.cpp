// upgrade: the window program's Upgrade Device flow with the terminal as its
// dialog, once or, with --repeat, for one device after another until Ctrl-C.
#include "app/state.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_progress.h"
#include "device/upgrade_device.h"
#include "nxt/nxt_connection.h"

#include <vector>

namespace {

enum class UpgradeResult { Upgraded, ChecksumProblem, TransferFailed, NotDetected, Cancelled };

// The flow reports its outcome the way the window program shows it: the
// status panel's last news tells a completed transfer from a failed one, and
// a wrong or unreadable checksum shows in its messages and final text.
UpgradeResult JudgeUpgrade(const CommandRecord& record)
{
    if (record.cancelled)
        return UpgradeResult::Cancelled;
    const wxString news = record.panelNews.empty() ? wxString() : record.panelNews.back();
    if (news == "Firmware may be corrupted. Retry the operation.")
        return UpgradeResult::TransferFailed;
    if (news != "Firmware Upgrade complete. Disconnect the Device now.")
        return UpgradeResult::NotDetected;
    for (const wxString& message : record.messages)
        if (message == "Unexpected Device Checksum.")
            return UpgradeResult::ChecksumProblem;
    if (record.lastStatus.EndsWith("Could not calculate checksum."))
        return UpgradeResult::ChecksumProblem;
    return UpgradeResult::Upgraded;
}

int ExitCodeOf(UpgradeResult result)
{
    switch (result) {
    case UpgradeResult::Upgraded:
        return kExitSuccess;
    case UpgradeResult::ChecksumProblem:
        return kExitChecksumProblem;
    case UpgradeResult::TransferFailed:
        return kExitTransferFailed;
    case UpgradeResult::NotDetected:
        return kExitNotDetected;
    case UpgradeResult::Cancelled:
        break;
    }
    return kExitInterrupted;
}

// One upgrade, from the search to the final report.
UpgradeResult UpgradeOnce(CliContext& context)
{
    context.log.StartRecord();
    TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet);
    UpgradeDevice(ui);
    return JudgeUpgrade(context.log.Record());
}

// The summary line of one device for --repeat: its checksum text, or the
// failure.
wxString DeviceSummary(int number, UpgradeResult result, const CommandRecord& record)
{
    wxString text = wxString::Format("Device %d: ", number);
    if (result == UpgradeResult::TransferFailed)
        return text + record.lastStatus;
    // The final report ends in "(retries total: N) " and the checksum text.
    wxString checksum = record.lastStatus.AfterFirst(')').Trim(false);
    if (checksum.empty())
        checksum = "no checksum register";
    if (result == UpgradeResult::ChecksumProblem && checksum.StartsWith("Checksum: "))
        checksum += " (unexpected)";
    return text + checksum;
}

int UpgradeRepeatedly(CliContext& context)
{
    std::vector<wxString> summaries;
    int upgraded = 0;
    int failed = 0;
    bool checksumProblem = false;
    // Ctrl-C during a transfer is not honoured there; it ends the run once
    // that upgrade is done, at the next search.
    for (;;) {
        const UpgradeResult result = UpgradeOnce(context);
        if (result == UpgradeResult::Cancelled)
            break;
        if (result == UpgradeResult::NotDetected)
            continue;  // nobody plugged a device in yet: keep waiting
        PrintResultLine(context);
        if (result == UpgradeResult::TransferFailed)
            ++failed;
        else
            ++upgraded;
        checksumProblem = checksumProblem || result == UpgradeResult::ChecksumProblem;
        summaries.push_back(DeviceSummary(static_cast<int>(summaries.size()) + 1, result, context.log.Record()));
        if (!context.options.quiet)
            context.terminal.Message("Waiting for the next device; Ctrl-C ends.");
    }

    context.terminal.Result(wxString::Format("Devices upgraded: %d, failed: %d", upgraded, failed));
    for (const wxString& summary : summaries)
        context.terminal.Result(summary);
    if (failed > 0)
        return kExitTransferFailed;
    return checksumProblem ? kExitChecksumProblem : kExitSuccess;
}

}  // namespace

int RunUpgrade(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    // The file is checked before the NXT is spoken to.
    if (!LoadFirmwareFile(context)) {
        PrintResultLine(context);
        return kExitBadInput;
    }
    CatchInterrupts();
    if (!ConnectOnDemand())
        return kExitNoNxt;  // ConnectNXT has said why

    // A device that answers at once is found without a pulse, so Ctrl-C
    // pressed while connecting is honoured here.
    if (g_interruptRequested) {
        context.terminal.Result("Device search cancelled.");
        return kExitInterrupted;
    }
    if (context.options.repeat)
        return UpgradeRepeatedly(context);

    const UpgradeResult result = UpgradeOnce(context);
    PrintResultLine(context);
    return ExitCodeOf(result);
}
