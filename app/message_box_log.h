// The window program's log: every message-level entry of one command shown
// together in one plain message box, in the order logged, so the command's
// own first text stands first; status entries go to the status bar as the
// toolkit's GUI log puts them there.
#pragma once

#include "app/log_in.h"

#include <wx/log.h>

class wxAppTraits;

#include <vector>

class MessageBoxLog : public wxLogGui {
public:
    // Shows the entries logged since the last flush, if any, in one box: one
    // entry a line, with the icon and title of the gravest kind among them.
    void Flush() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    struct Entry {
        wxString text;
        MessageKind kind;
    };
    std::vector<Entry> entries_;
};

// The application's traits with MessageBoxLog as the log target, for
// MyApp::CreateTraits.
wxAppTraits* CreateMessageBoxLogTraits();
