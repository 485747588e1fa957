// What every GUI test needs to drive the real program under Xvfb: the test
// application (the real MyApp with a test log and failing asserts), event
// pumping, keyboard focus, what a person would read on screen, and modal
// dialog expectations that report through GoogleTest.
#pragma once

#include "app/my_app.h"
#include "app/my_frame.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <wx/choicdlg.h>
#include <wx/log.h>
#include <wx/testing.h>

#include <functional>
#include <string>
#include <vector>

// The real application, started the same way; only the test plumbing is
// added around its start-up.
class TestApp : public MyApp {
public:
    bool OnInit() override;
    // Destroys the main window and whatever else is pending deletion.
    void DestroyWindows();
};
wxDECLARE_APP(TestApp);

// The whole run of a GUI test binary, for its main(): the real program's
// start-up inside the toolkit, the tests with an event loop active, then the
// windows and the toolkit torn down. Returns the process's exit status.
int RunGuiTestProgram(int argc, char** argv);

// The log target installed by TestApp: records every entry with its level
// and reporting function, and passes only status entries on to the GUI log,
// so the status bar fills as it would while no message box ever opens.
LogCapture& Log();

// The program's main window.
MyFrame* Frame();

// The panel's page as it was at the end of start-up, before any test ran.
const wxString& StartupPanelText();

// What start-up logged, before any test ran.
const std::vector<CapturedLog>& StartupRecords();

// Handles events until `done` holds or timeoutMs of real time have passed;
// returns whether it holds. Works also inside an ongoing yield (a handler
// run by a simulated key press, or a dialog expectation), where the
// toolkit's Yield would silently do nothing.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Handles events for about `milliseconds` (lets the toolkit paint).
void PumpFor(int milliseconds);

// Raises the frame and waits until it has the keyboard focus. Without a
// window manager nobody gives it focus, and simulated keys go nowhere.
bool GiveFrameFocus();

// Field 0 of the status bar, and the status panel as plain text.
wxString StatusBarText();
wxString PanelText();

// Puts the application state back as start-up leaves it: the table from
// zandrel.cfg in the working folder, no device type, no firmware file, an
// empty status bar, and the start-up page in the panel. The NXT connection
// is left as it is.
void ResetAppState();

// Fixture for tests of the running program: each test starts from the
// start-up state with an empty log.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// wxTEST_DIALOG's hook, reporting to GoogleTest. A dialog that no
// expectation answers is cancelled rather than shown, so a test fails
// instead of waiting for a user who is not there.
class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func);

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;

private:
    std::string file_;
    int line_;
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook

// What the program's log showed when it was flushed: one plain message box
// for all message-level entries of a command.
struct LogBoxSeen {
    int shown = 0;
    wxString title;
    wxString message;
    long icon = 0;  // the box's wxICON_ style
};

// Runs `command` with the program's own log target (the one its traits
// create) in place of the test log, then flushes it as the event loop
// would, and returns the box that flush showed. Status entries reach the
// status bar as usual; message entries are not in Log().
LogBoxSeen FlushThroughProgramLog(const std::function<void()>& command);

// What a single-choice dialog showed when it was opened.
struct ChoiceDialogSeen {
    bool shown = false;
    wxString caption;
    std::vector<wxString> texts;  // the dialog's static texts (its message)
    std::vector<wxString> entries;
    int selection = -2;           // the entry selected when it opened; -1 none
};

// Expects a wxSingleChoiceDialog and answers it: OK with entry k selected,
// OK without changing the selection (k = kKeepSelection), or Cancel.
class ExpectChoice : public wxExpectModalBase<wxSingleChoiceDialog, ExpectChoice> {
public:
    static constexpr int kCancel = -1;
    static constexpr int kKeepSelection = -2;

    explicit ExpectChoice(int k, ChoiceDialogSeen* seen = nullptr) : k_(k), seen_(seen) {}

protected:
    int OnInvoked(wxSingleChoiceDialog* dialog) const override;

private:
    int k_;
    ChoiceDialogSeen* seen_;
};
