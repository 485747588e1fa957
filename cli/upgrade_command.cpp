// upgrade: the window program's Upgrade Device flow with the terminal as its
// dialog, once or, with --repeat, for one device after another until Ctrl-C,
// each device recorded in the upgrade log when --log asks for one.
#include "cli/commands.h"
#include "cli/device_taken_off.h"
#include "cli/dry_run.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/separate_files.h"
#include "cli/terminal_progress.h"
#include "cli/upgrade_log.h"
#include "app/state.h"
#include "device/upgrade_device.h"
#include "driver/clock.h"
#include "nxt/connect_sequence.h"
#include "nxt/nxt_connection.h"

#include <wx/log.h>

#include <vector>

namespace {

// After the brick was lost (unplugged, switched off), --repeat looks for it
// again once a second for this long before the next round reports it.
constexpr int kBrickReturnChecks = 60;
constexpr unsigned kBrickReturnPauseMs = 1000;

// A completed upgrade whose checksum was read and is wrong, or could not be
// read, may have left bad firmware: the exit code says so. A type without a
// checksum register has nothing to read and counts as upgraded.
bool ChecksumProblem(const UpgradeResult& result)
{
    return result.checksum == ChecksumResult::Unexpected || result.checksum == ChecksumResult::Unreadable;
}

int ExitCodeOf(const UpgradeResult& result)
{
    switch (result.outcome) {
    case UpgradeOutcome::Completed:
        return ChecksumProblem(result) ? kExitChecksumProblem : kExitSuccess;
    case UpgradeOutcome::DeviceNotResponding:
    case UpgradeOutcome::TooManyFailures:
        return kExitTransferFailed;
    case UpgradeOutcome::NotDetected:
        return kExitNotDetected;
    case UpgradeOutcome::SearchCancelled:
        return InterruptedExitCode();
    case UpgradeOutcome::NoConnection:
    case UpgradeOutcome::BrickLost:
        return kExitNoNxt;
    case UpgradeOutcome::PreconditionNotMet:
        break;
    }
    return kExitBadInput;
}

// One upgrade, from the search to the final report and its line in the
// upgrade log. `promptSaid`: the search goes on waiting for the device an
// earlier one did not find. `repeating`: a search that finds no device is
// only a pause in --repeat, and gets no line.
UpgradeResult UpgradeOnce(CliContext& context, UpgradeLog& upgradeLog, bool promptSaid = false, bool repeating = false)
{
    context.log.StartRecord();
    upgradeLog.StartRound();
    // Taken now: a brick lost during the upgrade is let go by its end.
    const std::string brickAddress = g_nxtConnection != nullptr ? g_nxtConnection->bluetoothAddress : std::string();
    TerminalUi ui(context.terminal, context.log.Record(), context.options.quiet, promptSaid);
    const UpgradeResult result = UpgradeDevice(ui, context.options.fastPace ? LinkPace::Fast : LinkPace::Standard);
    if (LoggedOutcome(result.outcome)) {
        upgradeLog.Append(result, context.log.Record(), ExitCodeOf(result), brickAddress, context.terminal);
    } else if (const char* outcome = OutcomeWithoutDevice(result.outcome)) {
        if (!(repeating && result.outcome == UpgradeOutcome::NotDetected))
            upgradeLog.AppendWithoutDevice(outcome, ExitCodeOf(result),
                                           g_nxtConnection != nullptr ? brickAddress : std::string(), context.terminal);
    }
    return result;
}

// Where a fast transfer slowed to the standard pace, for the summary; empty
// when it did not.
wxString PacedDownNote(const UpgradeResult& result)
{
    if (result.pacedDownAtSet < 0)
        return wxString();
    return wxString::Format("paced down at set %d", result.pacedDownAtSet);
}

// What the checksum read found, for the summary of --repeat: the final
// report's words, and what they leave unsaid.
wxString ChecksumSummary(const UpgradeResult& result)
{
    if (result.checksum == ChecksumResult::NoRegister)
        return "no checksum register";
    const wxString report = ChecksumReportText(result);
    return result.checksum == ChecksumResult::Unexpected ? report + " (unexpected)" : report;
}

// The summary line of one device for --repeat: its checksum, or for a failed
// transfer the failure the flow reported last.
wxString DeviceSummary(int number, const UpgradeResult& result, const CommandRecord& record)
{
    wxString text = wxString::Format("Device %d: ", number);
    text += TransferFailed(result.outcome) ? record.lastStatus : ChecksumSummary(result);
    const wxString pacedDown = PacedDownNote(result);
    return pacedDown.empty() ? text : text + " (" + pacedDown + ")";
}

// Swallows the log while it is the active target.
class DiscardedLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

// Tries to connect without a word, so that a brick still away costs no
// "Can not connect" at every try.
bool ConnectQuietly()
{
    DiscardedLog discarded;
    wxLog* previous = wxLog::SetActiveTarget(&discarded);
    const bool connected = ConnectOnDemand();
    wxLog::SetActiveTarget(previous);
    return connected;
}

// Waits for a brick that the last round let go to come back. The round
// that follows reports it if it does not. Ctrl-C ends the wait.
void WaitForTheBrickToReturn(CliContext& context)
{
    if (!context.options.quiet)
        context.terminal.Message("Waiting for the NXT to be connected again; Ctrl-C ends.");
    for (int check = 0; check < kBrickReturnChecks && !g_interruptRequested; ++check) {
        if (ConnectQuietly())
            return;
        SleepMs(kBrickReturnPauseMs);
    }
}

int UpgradeRepeatedly(CliContext& context, UpgradeLog& upgradeLog)
{
    std::vector<wxString> summaries;
    int upgraded = 0;
    int failed = 0;
    bool checksumProblem = false;
    int endedEarly = kExitSuccess;
    // A search that finds no device in its attempts is only a pause in the
    // wait for the next device: it gives up without a word, and the next
    // search goes on with the same prompt.
    context.log.HoldBack(kNoDeviceDetectedMessage);
    bool promptSaid = false;
    // Ctrl-C during a transfer is not honoured there; it ends the run once
    // that upgrade is done. It is looked at before every round: a device
    // already on the port is found without a pulse that would see it.
    while (!g_interruptRequested) {
        const UpgradeResult result = UpgradeOnce(context, upgradeLog, promptSaid, true);
        if (result.outcome == UpgradeOutcome::SearchCancelled)
            break;
        // A brick lost in the search was let go: it is waited for like one
        // lost in a transfer, and the device still waits on the port.
        if (result.outcome == UpgradeOutcome::NotDetected || result.outcome == UpgradeOutcome::BrickLost) {
            promptSaid = true;
            // The brick may have been let go during the search.
            if (g_nxtConnection == nullptr)
                WaitForTheBrickToReturn(context);
            continue;
        }
        promptSaid = false;
        // The connection stays open and the file loaded, so neither
        // happens; if one did, every later round would end the same way.
        if (result.outcome == UpgradeOutcome::NoConnection || result.outcome == UpgradeOutcome::PreconditionNotMet) {
            endedEarly = ExitCodeOf(result);
            break;
        }
        PrintResultLine(context, !TransferFailed(result.outcome));
        if (TransferFailed(result.outcome))
            ++failed;
        else
            ++upgraded;
        checksumProblem = checksumProblem || ChecksumProblem(result);
        summaries.push_back(DeviceSummary(static_cast<int>(summaries.size()) + 1, result, context.log.Record()));
        if (g_nxtConnection == nullptr)
            WaitForTheBrickToReturn(context);
        // A device left in its bootloader is the same device, not the next.
        if (g_nxtConnection != nullptr && !g_interruptRequested && MayStillBeInItsBootloader(result))
            WaitForTheDeviceToBeTakenOff(context);
        if (g_interruptRequested)
            break;
        if (!context.options.quiet)
            context.terminal.Message("Waiting for the next device; Ctrl-C ends.");
    }

    context.log.HoldBack(wxString());
    context.terminal.Result(wxString::Format("Devices upgraded: %d, failed: %d", upgraded, failed));
    for (const wxString& summary : summaries)
        context.terminal.Result(summary);
    if (endedEarly != kExitSuccess)
        return endedEarly;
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
    if (!LoadFirmwareFileFromOptions(context)) {
        PrintResultLine(context, false);
        return kExitBadInput;
    }
    // The upgrade goes on with the start bytes as read; the user is told
    // before a device is given them.
    const wxString startBytesWarning = StartBytesWarning(g_deviceTypes[g_selectedDeviceType],
                                                         wxString(g_deviceTypesFile.c_str(), wxConvFile));
    if (!startBytesWarning.empty())
        context.terminal.Message(startBytesWarning);
    UpgradeLog upgradeLog;
    if (!context.options.logPath.empty() && !OutputsAreSeparate(context, {{context.options.logPath, "the upgrade log"}}))
        return kExitBadInput;
    if (!context.options.logPath.empty() &&
        !upgradeLog.Open(context.options.logPath, context.options.file, context.options.fastPace, context.terminal))
        return kExitBadInput;
    // A run that never reaches a search is recorded too: a station that saw
    // no NXT leaves a line saying so.
    upgradeLog.StartRound();
    if (const int ended = ConnectForSearch(context); ended != kExitSuccess) {
        const bool noNxt = ended == kExitNoNxt;
        upgradeLog.AppendWithoutDevice(noNxt ? OutcomeWithoutDevice(UpgradeOutcome::NoConnection) : "cancelled", ended,
                                       noNxt || g_nxtConnection == nullptr ? std::string()
                                                                           : g_nxtConnection->bluetoothAddress,
                                       context.terminal);
        return ended;
    }
    if (context.options.dryRun)
        return RunDryRun(context);
    if (context.options.repeat)
        return UpgradeRepeatedly(context, upgradeLog);

    const UpgradeResult result = UpgradeOnce(context, upgradeLog);
    PrintResultLine(context, result.outcome == UpgradeOutcome::Completed);
    // Said after the result line, on standard error: the result line stays
    // the window program's status-bar text, alone on standard output.
    if (const wxString pacedDown = PacedDownNote(result); !pacedDown.empty())
        context.terminal.Message("Fast pace: " + pacedDown + "; the rest went at the standard pace.");
    return ExitCodeOf(result);
}
