// Entry of the GUI test binary: starts the real program's start-up inside
// the toolkit, runs the tests with an event loop active, then tears the
// windows and the toolkit down.
#include "tests/gui/gui_harness.h"

#include "driver/clock.h"

#include <wx/evtloop.h>

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    // Removes the --gtest_ options from argv before the toolkit sees it.
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CMake's test discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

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
