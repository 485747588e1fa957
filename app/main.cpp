// Process entry of the upgrader: its one option, toolkit settings, then the
// toolkit's own entry, which creates MyApp, runs its start-up and the event
// loop.
#include "app/my_app.h"
#include "app/start_options.h"
#include "app/state.h"

#include <wx/log.h>

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    // The program's own option is read here, before the toolkit starts:
    // a bad one ends the program with its reason, as a command-line program
    // would (exit code 2, a usage error).
    std::string error;
    if (!ParseStartOptions(argc, argv, g_standardPace, error)) {
        std::fprintf(stderr, "quellbrook-upgrader: %s\n", error.c_str());
        return 2;
    }

    // Debian's toolkit build has assertion reports on; a user must never
    // meet one of its dialogs.
    wxDisableAsserts();
    // Debug and trace messages are dropped.
    wxLog::SetLogLevel(wxLOG_Info);

    // Only the program's own name goes on to the toolkit, so no argument
    // given can change what the toolkit does.
    static char fallbackName[] = "quellbrook-upgrader";
    char* toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, toolkitArgv);
}
