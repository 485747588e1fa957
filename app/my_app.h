// The application object: start-up builds the table, the main window with
// its menus and status panel, and the first status page.
#pragma once

#include <wx/app.h>

#include <memory>

class wxSingleInstanceChecker;

// What a second start of the window program says before it ends, while the
// first one runs: two of them would fight over one NXT.
extern const char kAlreadyRunningText[];

class MyApp : public wxApp {
public:
    MyApp();
    ~MyApp() override;
    // False, after saying so, when the program is already running for this
    // user; otherwise true: a missing config file or NXT is shown in the
    // window, not treated as a failure to start.
    bool OnInit() override;

protected:
    // Makes MessageBoxLog the toolkit's log target.
    wxAppTraits* CreateTraits() override;

private:
    // Held for the program's life: the lock that tells a second start that
    // this one runs.
    std::unique_ptr<wxSingleInstanceChecker> instanceChecker_;
};
