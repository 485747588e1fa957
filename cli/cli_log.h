// The command-line program's log target. The algorithms report through wxLog
// as they do in the window program; here message-level texts go to standard
// error at once, status-level texts (the window program's status bar) go
// there only with --verbose. The last status text is kept as the command's
// result line, and the resends and sets the transfer reports are counted
// and feed its progress bar while it runs.
#pragma once

#include "cli/terminal.h"

#include <wx/log.h>
#include <wx/string.h>

class TerminalProgress;

// What one command has shown so far, for the terminal's own use.
struct CommandRecord {
    wxString lastStatus;           // the last status-level text: the result line
    int resends = 0;               // resends the transfer reported so far
    int setsTaken = 0;             // sets the bootloader took so far
    bool transferStarted = false;  // the transfer reached its first set
    TerminalProgress* progress = nullptr;  // the progress display while it is open
};

class CliLog : public wxLog {
public:
    CliLog(Terminal& terminal, bool verbose) : terminal_(terminal), verbose_(verbose) {}

    CommandRecord& Record() { return record_; }
    // Starts a fresh record for the next command run.
    void StartRecord() { record_ = CommandRecord(); }
    // A message-level text that is not shown from now on (empty: none),
    // for a flow whose caller says something better in its place.
    void HoldBack(const wxString& message) { heldBack_ = message; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    Terminal& terminal_;
    bool verbose_;
    CommandRecord record_;
    wxString heldBack_;
};
