// The command-line program's log target. The algorithms report through wxLog
// as they do in the window program; here message-level texts go to standard
// error at once, status-level texts (the window program's status bar) go
// there only with --verbose, and what a command showed is kept so that the
// program can print its result line and judge its outcome.
#pragma once

#include "cli/terminal.h"

#include <wx/log.h>
#include <wx/string.h>

#include <vector>

// What one command showed the user.
struct CommandRecord {
    wxString lastStatus;              // the last status-level text: the result line
    std::vector<wxString> messages;   // message-level texts, in order
    std::vector<wxString> panelNews;  // the status panel's lines of news, in order
    int resends = 0;                  // resends the transfer reported
    bool cancelled = false;           // the search was cancelled by Ctrl-C
    bool transferStarted = false;     // the transfer reached its first set
};

class CliLog : public wxLog {
public:
    CliLog(Terminal& terminal, bool verbose) : terminal_(terminal), verbose_(verbose) {}

    CommandRecord& Record() { return record_; }
    // Starts a fresh record for the next command run.
    void StartRecord() { record_ = CommandRecord(); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    Terminal& terminal_;
    bool verbose_;
    CommandRecord record_;
};
