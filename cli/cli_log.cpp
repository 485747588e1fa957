// Routing the log's two levels to the terminal.
#include "cli/cli_log.h"

#include "cli/terminal_progress.h"
#include "device/firmware_transfer.h"

void CliLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    if (level <= wxLOG_Message) {
        if (heldBack_.empty() || msg != heldBack_)
            terminal_.Message(msg);
        return;
    }
    if (level != wxLOG_Status)
        return;  // the toolkit's own info and debug chatter
    record_.lastStatus = msg;
    // The transfer puts "REPEAT: j" on the status bar for every resend.
    if (msg.StartsWith(kResendStatus))
        ++record_.resends;
    if (verbose_)
        terminal_.Message(msg);
    wxString rest;
    long set = 0;
    if (!msg.StartsWith(kSetTakenStatus, &rest) || !rest.BeforeFirst(',').ToLong(&set))
        return;
    record_.setsTaken = static_cast<int>(set) + 1;
    if (record_.progress != nullptr)
        record_.progress->SetTaken(static_cast<int>(set));
}
