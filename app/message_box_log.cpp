// The window program's log and the application traits that make it the
// toolkit's log target.
#include "app/message_box_log.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <utility>

void MessageBoxLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // Status, info and debug entries keep the toolkit's handling.
    if (level > wxLOG_Message) {
        wxLogGui::DoLogRecord(level, msg, info);
        return;
    }
    entries_.push_back({msg, MessageKindOf(level, info)});
}

void MessageBoxLog::Flush()
{
    wxLogGui::Flush();
    if (entries_.empty())
        return;
    // Taken out first: the box runs an event loop, and a flush from within
    // it must find nothing left to show.
    std::vector<Entry> entries;
    entries.swap(entries_);

    wxString text;
    MessageKind gravest = MessageKind::Information;
    for (const Entry& entry : entries) {
        text += (text.empty() ? "" : "\n") + entry.text;
        gravest = std::max(gravest, entry.kind);
    }
    long icon = wxICON_INFORMATION;
    wxString title = "Information";
    if (gravest == MessageKind::Error) {
        icon = wxICON_ERROR;
        title = "Error";
    } else if (gravest == MessageKind::Warning) {
        icon = wxICON_WARNING;
        title = "Warning";
    }
    const wxString app = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxMessageDialog box(parent, text, app.empty() ? title : app + " " + title, wxOK | icon);
    box.ShowModal();
}

namespace {

// The toolkit asks its traits for the log target the first time anything is
// logged without one set.
class MessageBoxLogTraits : public wxGUIAppTraits {
public:
    wxLog* CreateLogTarget() override { return new MessageBoxLog; }
};

}  // namespace

wxAppTraits* CreateMessageBoxLogTraits()
{
    return new MessageBoxLogTraits;
}
