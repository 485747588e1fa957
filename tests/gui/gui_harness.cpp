// The GUI test harness; see gui_harness.h.
#include "tests/gui/gui_harness.h"

#include "app/my_label.h"
#include "app/state.h"
#include "driver/clock.h"
#include "tests/gui/own_display.h"
#include "tests/support/temporary_folder.h"

#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

namespace {

LogCapture* testLog = nullptr;
wxString startupPanelText;
std::vector<CapturedLog> startupRecords;

// An assertion of the toolkit fails the test. The default handler would
// open a dialog that nothing answers.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func << ": " << cond << (msg.empty() ? "" : " - ") << msg;
}

// Last line of defence: any modal dialog that no wxTEST_DIALOG expects
// fails the current test and is cancelled. Hooks are asked newest first, so
// a test's own expectations are asked before this one.
class SafetyNetHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle() << "\" (" << dialog->GetClassInfo()->GetClassName()
                      << ")";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// Lives until the process ends, past the toolkit's clean-up, which may
// still flush a log into a box.
SafetyNetHook safetyNet;

template <class T>
void CollectChildren(wxWindow* window, std::vector<T*>& found)
{
    for (wxWindow* child : window->GetChildren()) {
        if (T* match = dynamic_cast<T*>(child))
            found.push_back(match);
        CollectChildren(child, found);
    }
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int RunGuiTestProgram(int argc, char** argv)
{
    // Removes the --gtest_ options from argv before the toolkit sees it.
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CMake's test discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // Under CTest each test process has a display of its own, so that the
    // processes can run side by side without taking each other's focus.
    if (std::getenv("QB_TEST_OWN_DISPLAY") && !StartOwnDisplay())
        return 1;

    // The window program runs once per user, by a lock file in the home
    // folder: a home of the run's own keeps a program the developer has
    // open, or another test run, from counting as the first one.
    TemporaryFolder home;
    setenv("HOME", home.Path().c_str(), 1);

    // The program's own sleeps cost no time in tests.
    nxtdriver::UseVirtualClock(true);
    // As the process entry of the program sets it.
    wxLog::SetLogLevel(wxLOG_Info);

    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "gui_tests: cannot open the display; run under xvfb-run\n");
        return 1;
    }
    if (!wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "gui_tests: start-up failed\n");
        wxEntryCleanup();
        return 1;
    }

    int result;
    {
        wxEventLoop loop;
        wxEventLoopActivator activator(&loop);
        result = RUN_ALL_TESTS();
    }

    wxGetApp().DestroyWindows();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

bool TestApp::OnInit()
{
    wxSetAssertHandler(FailOnAssert);
    // The toolkit's own log target goes; the toolkit deletes the test's at
    // its clean-up.
    delete wxLog::SetActiveTarget(nullptr);
    testLog = new LogCapture(std::make_unique<wxLogGui>());
    safetyNet.Register();

    const bool started = MyApp::OnInit();
    startupPanelText = PanelText();
    startupRecords = testLog->Records();
    return started;
}

void TestApp::DestroyWindows()
{
    if (wxWindow* frame = GetTopWindow())
        frame->Destroy();
    ProcessPendingEvents();
    DeletePendingObjects();
}

LogCapture& Log()
{
    return *testLog;
}

namespace {

class ExpectLogBox : public wxExpectModalBase<wxMessageDialog, ExpectLogBox> {
public:
    explicit ExpectLogBox(LogBoxSeen* seen) : seen_(seen) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        ++seen_->shown;
        seen_->title = box->GetTitle();
        seen_->message = box->GetMessage();
        seen_->icon = box->GetMessageDialogStyle() & wxICON_MASK;
        return wxID_OK;
    }

private:
    LogBoxSeen* seen_;
};

}  // namespace

LogBoxSeen FlushThroughProgramLog(const std::function<void()>& command)
{
    wxLog* program = wxTheApp->GetTraits()->CreateLogTarget();
    wxLog* previous = wxLog::SetActiveTarget(program);
    command();
    LogBoxSeen seen;
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox(&seen).Describe("the message box"));
    wxLog::SetActiveTarget(previous);
    delete program;
    return seen;
}

MyFrame* Frame()
{
    return static_cast<MyFrame*>(wxTheApp->GetTopWindow());
}

const wxString& StartupPanelText()
{
    return startupPanelText;
}

const std::vector<CapturedLog>& StartupRecords()
{
    return startupRecords;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() > timeoutMs)
            return false;
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        if (active && active->IsYielding()) {
            // A nested loop does handle events here; a timer ends it so the
            // condition is checked again.
            wxEventLoop nested;
            wxTimer timer;
            timer.Bind(wxEVT_TIMER, [&nested](wxTimerEvent&) { nested.Exit(); });
            timer.StartOnce(5);
            // The GTK loop only idles after something wakes it.
            wxWakeUpIdle();
            nested.Run();
        } else {
            wxTheApp->Yield(true);
            wxMilliSleep(2);
        }
    }
    return true;
}

void PumpFor(int milliseconds)
{
    wxStopWatch watch;
    PumpUntil([&watch, milliseconds] { return watch.Time() >= milliseconds; }, milliseconds + 1000);
}

bool GiveFrameFocus()
{
    if (Frame()->IsActive())
        return true;
    Frame()->Raise();
    return PumpUntil([] { return Frame()->IsActive(); }, 3000);
}

wxString StatusBarText()
{
    return Frame()->GetStatusBar()->GetStatusText(0);
}

wxString PanelText()
{
    return g_statusPanel->ToText();
}

void ResetAppState()
{
    g_hexFileName.clear();
    g_selectedDeviceType = -1;
    g_selectedDeviceId = 0;
    g_bootloaderAddress = 0xFC;
    LoadDeviceTypes();
    Frame()->SetStatusText("");
    RefreshStatusPanel();
}

void GuiTest::SetUp()
{
    ResetAppState();
    Log().Clear();
}

GTestModalHook::GTestModalHook(const char* file, int line, const char* func)
    : wxTestingModalHook(file, line, func), file_(file ? file : __FILE__), line_(line)
{
}

int GTestModalHook::Enter(wxDialog* dialog)
{
    const int answer = wxTestingModalHook::Enter(dialog);
    return answer == wxID_NONE ? wxID_CANCEL : answer;
}

void GTestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE_AT(file_.c_str(), line_) << message;
}

int ExpectChoice::OnInvoked(wxSingleChoiceDialog* dialog) const
{
    if (seen_) {
        seen_->shown = true;
        seen_->caption = dialog->GetTitle();
        std::vector<wxStaticText*> texts;
        CollectChildren(dialog, texts);
        for (wxStaticText* text : texts)
            seen_->texts.push_back(text->GetLabel());
        std::vector<wxListBox*> lists;
        CollectChildren(dialog, lists);
        if (!lists.empty())
            for (const wxString& entry : lists.front()->GetStrings())
                seen_->entries.push_back(entry);
        seen_->selection = dialog->GetSelection();
    }
    if (k_ == kCancel)
        return wxID_CANCEL;
    if (k_ != kKeepSelection)
        dialog->SetSelection(k_);
    return wxID_OK;
}
