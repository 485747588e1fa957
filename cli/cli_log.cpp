// Routing the log's two levels to the terminal.
#include "cli/cli_log.h"

#include "cli/terminal_progress.h"

namespace {

// The transfer reports every set the bootloader has taken with this text.
const wxString kSetTaken = "Communicating with device ... Set: ";

}  // namespace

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
    if (msg.StartsWith("REPEAT: "))
        ++record_.resends;
    if (verbose_)
        terminal_.Message(msg);
    wxString rest;
    long set = 0;
    if (!msg.StartsWith(kSetTaken, &rest) || !rest.BeforeFirst(',').ToLong(&set))
        return;
    record_.setsTaken = static_cast<int>(set) + 1;
    if (record_.progress != nullptr)
        record_.progress->SetTaken(static_cast<int>(set));
}
