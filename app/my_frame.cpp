// The main window: its event table, its construction, the Exit command and
// the close from the title bar.
#include "app/my_frame.h"

#include "app/state.h"
#include "nxt/connect_sequence.h"

#include <wx/icon.h>
#include <wx/statusbr.h>

#include "app/quellbrook.xpm"

static_assert(wxID_EXIT == 5006, "the Exit item's identifier is the toolkit's standard one, 5006");

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(kIdSelectDeviceType, MyFrame::SelectDeviceType)
    EVT_MENU(kIdFileOpen, MyFrame::FileOpen)
    EVT_MENU(kIdBootloadDevice, MyFrame::BootloadDevice)
    EVT_MENU(kIdCheckDevice, MyFrame::CheckDevice)
    EVT_MENU(kIdCalculateDeviceChecksum, MyFrame::CalculateDeviceChecksum)
    EVT_MENU(kIdAbout, MyFrame::About)
    EVT_MENU(wxID_EXIT, MyFrame::Exit)
    EVT_CLOSE(MyFrame::OnClose)
wxEND_EVENT_TABLE()

MyFrame::MyFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(600, 300), wxDEFAULT_FRAME_STYLE, "frame")
{
    SetMinSize(wxSize(600, 300));
    SetIcon(wxIcon(quellbrook_xpm));
    // Progress and results of the commands are logged at status level,
    // which the GUI log writes into field 0 of this bar.
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0, "status_line");
}

void MyFrame::Exit(wxCommandEvent& WXUNUSED(event))
{
    // Hand the NXT back so the next program can claim it.
    DropNxtConnection();
    // Forced: nothing may keep the program from ending on Exit. The close
    // event finds no connection left to drop.
    Close(true);
}

void MyFrame::OnClose(wxCloseEvent& event)
{
    // Closed from the title bar (or by the desktop): the NXT is handed back
    // all the same, so the next program can claim it at once.
    DropNxtConnection();
    // The toolkit's own handling then destroys the window.
    event.Skip();
}
