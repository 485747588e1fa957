// The About command: the toolkit's standard About box with the program's
// name, version, purpose, copyright and web site.
#include "app/about.h"

#include "app/my_frame.h"
#include "app/state.h"

wxAboutDialogInfo BuildAboutInfo()
{
    const wxString webSite = "https://quellbrook.example.org/firmware-upgrader";

    wxAboutDialogInfo info;
    info.SetName("Quellbrook firmware upgrader");
    info.SetVersion("Version 1.17");
    // Which of the places the device types were looked for gave them, so a
    // user whose own types do not show can see which file was read.
    const wxString typesFile = g_deviceTypesFile.empty() ? wxString("none found (") + kDeviceTypesFile + ")"
                                                         : wxString(g_deviceTypesFile.c_str(), wxConvFile);
    info.SetDescription("Upgrades firmware of supported i2c devices.\n\nDevice types: " + typesFile);
    info.SetCopyright("Copyright (C) 2026 Quellbrook");
    info.SetWebSite(webSite, webSite);
    return info;
}

void MyFrame::About(wxCommandEvent& WXUNUSED(event))
{
    // With a web site given, the toolkit shows a full About dialog with a
    // clickable link rather than a plain message box.
    wxAboutBox(BuildAboutInfo(), nullptr);
}
