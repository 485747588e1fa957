// Start-up: the device-type table, the main window with its menus and
// status panel, and the first status page.
#include "app/my_app.h"

#include "app/message_box_log.h"
#include "app/my_frame.h"
#include "app/my_label.h"
#include "app/state.h"
#include "nxt/connect_sequence.h"

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdio>

const char kAlreadyRunningText[] =
    "The Quellbrook Firmware Upgrader is already running. Use the window that is open: only one program at a "
    "time can use the NXT.";

namespace {

const char kWindowTitle[] = "Quellbrook Firmware Upgrader";

}  // namespace

MyApp::MyApp() = default;
MyApp::~MyApp() = default;

wxAppTraits* MyApp::CreateTraits()
{
    return CreateMessageBoxLogTraits();
}

bool MyApp::OnInit()
{
    // The toolkit's own command-line parsing (wxApp::OnInit) is not run: the
    // program's one option (--pace) was read by main before the toolkit.
    wxInitAllImageHandlers();
    SetVendorName("Quellbrook");
    SetAppName("firmware upgrader");

    // One window program per user: a second one would open the NXT the
    // first one holds. The lock is a file in the user's home folder; when it
    // cannot be made, the program starts all the same.
    instanceChecker_ = std::make_unique<wxSingleInstanceChecker>();
    if (instanceChecker_->Create(".quellbrook-upgrader-" + wxGetUserId()) && instanceChecker_->IsAnotherRunning()) {
        // Also on stderr, for a start from a terminal.
        std::fprintf(stderr, "%s\n", kAlreadyRunningText);
        wxMessageBox(kAlreadyRunningText, kWindowTitle, wxOK | wxICON_INFORMATION);
        return false;
    }

    g_hexFileName.clear();
    ChooseDeviceType(-1);
    LoadDeviceTypes();

    MyFrame* frame = new MyFrame(nullptr, kWindowTitle);

    // The text after the tab is the accelerator; the toolkit installs it
    // from the label.
    wxMenu* deviceMenu = new wxMenu;
    deviceMenu->Append(kIdSelectDeviceType, "&Select Device Type ...\tCtrl-D", "");
    deviceMenu->Append(kIdFileOpen, "&Open Firmware Hex File ...\tCtrl-O", "");
    deviceMenu->Append(kIdBootloadDevice, "Upgrade Device ...\tCtrl-B", "");
    deviceMenu->AppendSeparator();
    deviceMenu->Append(kIdCheckDevice, "Check Device for Upgrader Support...\tCtrl-K", "");
    deviceMenu->Append(kIdCalculateDeviceChecksum, "Calculate Device Checksum...\tCtrl-H", "");
    deviceMenu->AppendSeparator();
    deviceMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "");

    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(kIdAbout, "&About firmware upgrader ...\tF1", "");

    wxMenuBar* menuBar = new wxMenuBar;
    menuBar->Append(deviceMenu, "&Device");
    menuBar->Append(helpMenu, "&Help");
    frame->SetMenuBar(menuBar);

    g_statusPanel = new MyLabel(frame);

    frame->Centre(wxBOTH);
    frame->Show(true);
    SetTopWindow(frame);

    // After Show and SetTopWindow, so that a refusal's message box, shown
    // when the log is next flushed, sits over the main window. Start-up goes
    // on without a connection; every device command tries again.
    static_cast<void>(ConnectOnDemand());

    RefreshStatusPanel();
    return true;
}
