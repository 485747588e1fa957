// The status panel window.
#include "app/my_label.h"

#include "app/state.h"
#include "app/status_page.h"

// Feeds the program's globals through BuildStatusPage into the HTML window; the panel keeps no
// copy of them, so a changed global shows only after the next refresh.
MyLabel* g_statusPanel = nullptr;

// No entries: the panel handles no event of its own.
wxBEGIN_EVENT_TABLE(MyLabel, wxHtmlWindow)
wxEND_EVENT_TABLE()

MyLabel::MyLabel(wxWindow* parent)
    : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "label")
{
}

void MyLabel::UpdateStatus(wxString hexFileName, const DeviceType* deviceTypes, int32_t selectedIndex,
                           uint16_t nxtConnected, wxString nxtName, wxString message)
{
    SetPage(BuildStatusPage(hexFileName, deviceTypes, selectedIndex, nxtConnected, nxtName, message));
}

void RefreshStatusPanel(const wxString& message)
{
    // The pointer is used unchecked, so the panel must exist before the first call.
    g_statusPanel->UpdateStatus(g_hexFileName, g_deviceTypes, g_selectedDeviceType, g_nxtConnected, g_nxtName,
                                message);
}
