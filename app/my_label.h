// The status panel: an HTML view filling the main window that shows the
// firmware file, the chosen device type, the NXT connection and one line of
// news. Its whole page is rebuilt on every refresh.
#pragma once

#include "app/device_types.h"

#include <wx/html/htmlwin.h>

#include <cstdint>

class MyLabel : public wxHtmlWindow {
public:
    explicit MyLabel(wxWindow* parent);

    // Replaces the page with one built from the arguments alone (see
    // BuildStatusPage); callers pass the globals of the same names.
    void UpdateStatus(wxString hexFileName, const DeviceType* deviceTypes, int32_t selectedIndex,
                      uint16_t nxtConnected, wxString nxtName, wxString message);

private:
    wxDECLARE_EVENT_TABLE();
};

extern MyLabel* g_statusPanel;  // the status panel of the main window

// Shows g_statusPanel anew from the program's state (the firmware file, the
// chosen device type, the connection and the NXT's name), with `message` as
// its line of news.
void RefreshStatusPanel(const wxString& message = wxString());
