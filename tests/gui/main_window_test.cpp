// The main window as start-up builds it: frame settings, status bar and
// panel, both menus item by item, the accelerator keys, and Exit.
#include "tests/gui/gui_harness.h"

#include "app/my_label.h"
#include "app/state.h"

#include <wx/menu.h>
#include <wx/stockitem.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

namespace {

// Sends a key to the focused frame as a person would press it.
void PressKey(int key, int modifiers)
{
    wxUIActionSimulator keyboard;
    // Char presses the modifiers, sends the key down and up, then releases them. The input goes to
    // whichever window has the keyboard focus, so callers run GiveFrameFocus first.
    keyboard.Char(key, modifiers);
}

}  // namespace

using MainWindow = GuiTest;

TEST_F(MainWindow, StartUpShowsThePromptsForFileTypeAndNxt)
{
    // StartupPanelText is the copy TestApp::OnInit took. The live panel would not do here, since
    // GuiTest::SetUp has already redrawn it through ResetAppState. The last line expects that no
    // NXT was found at start-up.
    EXPECT_EQ("Firmware Hex File: \n"
              "Open a firmware hex file from Device Menu.\n"
              "Device Type: \n"
              "Select device type from Device Menu.\n"
              "Connection: \n"
              "Connect NXT to USB and power it on (do not connect your device to NXT yet).",
              StartupPanelText());
}

TEST_F(MainWindow, StartUpNamesTheVendorAndTheApplication)
{
    EXPECT_EQ("Quellbrook", wxTheApp->GetVendorName().utf8_string());
    EXPECT_EQ("firmware upgrader", wxTheApp->GetAppName().utf8_string());
}

TEST_F(MainWindow, FrameHasItsTitleNameIconStatusBarAndPanel)
{
    MyFrame* frame = Frame();
    EXPECT_EQ("Quellbrook Firmware Upgrader", frame->GetTitle());
    EXPECT_EQ("frame", frame->GetName());
    // Masked, so extra style bits are allowed but every bit of the default style must be set.
    EXPECT_EQ(wxDEFAULT_FRAME_STYLE, frame->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE);
    ASSERT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(32, frame->GetIcon().GetWidth());
    EXPECT_EQ(32, frame->GetIcon().GetHeight());

    wxStatusBar* statusBar = frame->GetStatusBar();
    ASSERT_NE(nullptr, statusBar);
    EXPECT_EQ(1, statusBar->GetFieldsCount());
    EXPECT_EQ(0, statusBar->GetId());
    EXPECT_EQ("status_line", statusBar->GetName());

    ASSERT_NE(nullptr, g_statusPanel);
    EXPECT_EQ("label", g_statusPanel->GetName());
    EXPECT_EQ(frame, g_statusPanel->GetParent());
    // The status bar and menu bar may be listed among the frame's children, so both are passed
    // over; anything else must be the panel. A wxFrame without a sizer stretches a sole child over
    // its client area, which a second child would prevent.
    for (wxWindow* child : frame->GetChildren()) {
        if (child != statusBar && child != frame->GetMenuBar()) {
            EXPECT_EQ(g_statusPanel, child) << "another child window: " << child->GetName();
        }
    }
    // Polled, because the final sizes may only arrive with later size events.
    EXPECT_TRUE(PumpUntil([frame] { return g_statusPanel->GetSize() == frame->GetClientSize(); }))
        << "the panel does not fill the client area";
}

TEST_F(MainWindow, OpensAt600x300AndCannotBeMadeSmaller)
{
    MyFrame* frame = Frame();
    // An exact match, which holds only while no earlier test leaves the shared frame resized.
    EXPECT_EQ(wxSize(600, 300), frame->GetSize());
    EXPECT_EQ(wxSize(600, 300), frame->GetMinSize());

    // Below the minimum in both directions; pumping events lets the toolkit settle the size before
    // it is read.
    frame->SetSize(400, 200);
    PumpFor(100);
    EXPECT_GE(frame->GetSize().GetWidth(), 600);
    EXPECT_GE(frame->GetSize().GetHeight(), 300);
    // All tests use the same frame, so the opening size is put back for the next one.
    frame->SetSize(600, 300);
}

TEST_F(MainWindow, MenusHoldTheirItemsInOrderWithAccelerators)
{
    struct Item {
        int id;  // wxID_SEPARATOR for a separator
        const char* label;
        int accelFlags;
        int accelKey;
    };
    struct Menu {
        const char* title;
        std::vector<Item> items;
    };
    // Exit and About are given as plain numbers, which pins the identifiers' values. 5006 is
    // wxID_EXIT, which the help text check below depends on.
    const std::vector<Menu> expected = {
        {"&Device",
         {{kIdSelectDeviceType, "&Select Device Type ...\tCtrl-D", wxACCEL_CTRL, 'D'},
          {kIdFileOpen, "&Open Firmware Hex File ...\tCtrl-O", wxACCEL_CTRL, 'O'},
          {kIdBootloadDevice, "Upgrade Device ...\tCtrl-B", wxACCEL_CTRL, 'B'},
          {wxID_SEPARATOR, "", 0, 0},
          {kIdCheckDevice, "Check Device for Upgrader Support...\tCtrl-K", wxACCEL_CTRL, 'K'},
          {kIdCalculateDeviceChecksum, "Calculate Device Checksum...\tCtrl-H", wxACCEL_CTRL, 'H'},
          {wxID_SEPARATOR, "", 0, 0},
          {5006, "E&xit\tAlt-X", wxACCEL_ALT, 'X'}}},
        {"&Help", {{6030, "&About firmware upgrader ...\tF1", wxACCEL_NORMAL, WXK_F1}}},
    };

    wxMenuBar* menuBar = Frame()->GetMenuBar();
    ASSERT_NE(nullptr, menuBar);
    // Fatal on a mismatch, as the loop indexes the menu bar by the expected count; the item count
    // below guards expected[m].items in the same way.
    ASSERT_EQ(expected.size(), menuBar->GetMenuCount());
    for (size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(expected[m].title, menuBar->GetMenuLabel(m));
        const wxMenuItemList& items = menuBar->GetMenu(m)->GetMenuItems();
        ASSERT_EQ(expected[m].items.size(), items.size()) << expected[m].title;
        size_t i = 0;
        for (const wxMenuItem* item : items) {
            // Advanced before the separator check, so rows and items stay in step, and the trace
            // counts from 1: the first entry reads "&Device item 1".
            const Item& want = expected[m].items[i++];
            SCOPED_TRACE(std::string(expected[m].title) + " item " + std::to_string(i));
            if (want.id == wxID_SEPARATOR) {
                EXPECT_TRUE(item->IsSeparator());
                continue;
            }
            EXPECT_EQ(want.id, item->GetId());
            // GetItemLabel keeps the ampersand and the part after the tab, so both are compared
            // too.
            EXPECT_EQ(want.label, item->GetItemLabel());
            EXPECT_EQ(wxITEM_NORMAL, item->GetKind());
            // No item is given a help text; for its standard Exit identifier
            // the toolkit puts in its own.
            EXPECT_EQ(want.id == wxID_EXIT ? wxGetStockHelpString(wxID_EXIT) : wxString(), item->GetHelp());
            EXPECT_TRUE(item->IsEnabled());
            // GetAccel returns a new entry that the caller owns, or null when the label holds no
            // accelerator, hence the fatal check before it is used.
            std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            ASSERT_NE(nullptr, accel);
            EXPECT_EQ(want.accelFlags, accel->GetFlags());
            EXPECT_EQ(want.accelKey, accel->GetKeyCode());
        }
    }
}

TEST_F(MainWindow, EveryAcceleratorKeyReachesItsCommand)
{
    struct Key {
        const char* name;
        int key;
        int modifiers;
        int command;
    };
    const Key keys[] = {
        {"Ctrl-D", 'D', wxMOD_CONTROL, kIdSelectDeviceType},
        {"Ctrl-O", 'O', wxMOD_CONTROL, kIdFileOpen},
        {"Ctrl-B", 'B', wxMOD_CONTROL, kIdBootloadDevice},
        {"Ctrl-K", 'K', wxMOD_CONTROL, kIdCheckDevice},
        {"Ctrl-H", 'H', wxMOD_CONTROL, kIdCalculateDeviceChecksum},
        {"Alt-X", 'X', wxMOD_ALT, wxID_EXIT},
        {"F1", WXK_F1, wxMOD_NONE, kIdAbout},
    };

    // Records the command a key produced and stops it there, so that no
    // command runs: the handlers themselves are tested on their own.
    std::vector<int> commands;
    auto record = [&commands](wxCommandEvent& event) { commands.push_back(event.GetId()); };
    // Handlers bound at run time are asked before the event table, the newest first, and one that
    // does not call Skip ends the search.
    Frame()->Bind(wxEVT_MENU, record);

    for (const Key& key : keys) {
        // Without this, the command left by Ctrl-D would end the wait for Ctrl-O at once.
        commands.clear();
        ASSERT_TRUE(GiveFrameFocus());
        PressKey(key.key, key.modifiers);
        EXPECT_TRUE(PumpUntil([&commands] { return !commands.empty(); }, 3000)) << key.name << " gave no command";
        // Comparing the whole list also catches a key that gives two commands, or none before the
        // timeout.
        EXPECT_EQ(std::vector<int>{key.command}, commands) << key.name;
    }
    // Unbind recognises a functor by its address, so it needs the very object given to Bind.
    Frame()->Unbind(wxEVT_MENU, record);
}

TEST_F(MainWindow, AltXClosesTheFrameWithoutAllowingAVeto)
{
    int closes = 0;
    bool couldVeto = true;
    // Not skipped, so the frame is not destroyed: seeing the close is enough.
    auto onClose = [&](wxCloseEvent& event) {
        ++closes;
        couldVeto = event.CanVeto();
    };
    // Only the close event is intercepted here, so Alt-X runs the program's own Exit command.
    Frame()->Bind(wxEVT_CLOSE_WINDOW, onClose);

    ASSERT_TRUE(GiveFrameFocus());
    PressKey('X', wxMOD_ALT);
    // The simulated key arrives through the event queue, so the handler must stay bound until the
    // close has been seen.
    EXPECT_TRUE(PumpUntil([&closes] { return closes > 0; }, 3000));
    Frame()->Unbind(wxEVT_CLOSE_WINDOW, onClose);

    EXPECT_EQ(1, closes);
    // CanVeto is false when the window is closed by force. The flag starts as true, so a handler
    // that never ran fails here as well.
    EXPECT_FALSE(couldVeto);
}
