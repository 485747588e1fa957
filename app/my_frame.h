// The main window: its menu-command identifiers and the seven command
// handlers, bound by the static event table in my_frame.cpp. Each handler
// lives in the file of its command, in the window library of its folder,
// and takes the menu event, which it does not look at.
#pragma once

#include <wx/frame.h>

// Menu-command identifiers. The numbers are fixed: they are what the menu
// items and the event table share.
enum CommandId {
    kIdSelectDeviceType = 6005,
    kIdFileOpen = 6009,
    kIdBootloadDevice = 6027,
    kIdCheckDevice = 6028,
    kIdCalculateDeviceChecksum = 6029,
    kIdAbout = 6030,
    // Exit uses wxID_EXIT (5006), the toolkit's standard identifier. For a
    // standard identifier the toolkit fills in an empty help text with its
    // own stock one, so the Exit item is the one item that has help text.
};

class MyFrame : public wxFrame {
public:
    // Builds the window with its icon, size limits and status bar; the menus
    // and the status panel are added by MyApp::OnInit. Does not show it.
    MyFrame(wxWindow* parent, const wxString& title);

    void SelectDeviceType(wxCommandEvent& event);         // Ctrl-D, app/select_device_type.cpp
    void FileOpen(wxCommandEvent& event);                 // Ctrl-O, firmware/file_open_ui.cpp
    void BootloadDevice(wxCommandEvent& event);           // Ctrl-B, device/bootload_device_ui.cpp
    void CheckDevice(wxCommandEvent& event);              // Ctrl-K, device/check_device_ui.cpp
    void CalculateDeviceChecksum(wxCommandEvent& event);  // Ctrl-H, device/calculate_device_checksum_ui.cpp
    void About(wxCommandEvent& event);                    // F1, app/about.cpp
    void Exit(wxCommandEvent& event);                     // Alt-X, app/my_frame.cpp

private:
    // The window is closed: from the title bar it hands the NXT back as
    // Exit does.
    void OnClose(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};
