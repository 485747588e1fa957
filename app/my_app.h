// The application object: start-up builds the table, the main window with
// its menus and status panel, and the first status page.
#pragma once

#include <wx/app.h>

class MyApp : public wxApp {
public:
    ~MyApp() override;
    // Always returns true: a missing config file or NXT is shown in the
    // window, not treated as a failure to start.
    bool OnInit() override;

protected:
    // Makes MessageBoxLog the toolkit's log target.
    wxAppTraits* CreateTraits() override;
};
