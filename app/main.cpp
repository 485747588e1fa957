// Process entry of the upgrader: toolkit settings, then the toolkit's own
// entry, which creates MyApp, runs its start-up and the event loop.
#include "app/my_app.h"

#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    // Debian's toolkit build has assertion reports on; a user must never
    // meet one of its dialogs.
    wxDisableAsserts();
    // Debug and trace messages are dropped.
    wxLog::SetLogLevel(wxLOG_Info);

    // The program takes no command-line arguments: only the program's own
    // name goes on to the toolkit, so nothing given can change what it does.
    static char fallbackName[] = "quellbrook-upgrader";
    char* toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, toolkitArgv);
}
