// The toolkit shows its About box on GTK as a native GtkAboutDialog, which
// is no wxDialog: modal hooks never see it. This probe finds it among GTK's
// own top-level windows so a test can read what it shows and close it.
#pragma once

#include <string>

struct AboutBoxShown {
    std::string programName;
    std::string version;
    std::string comments;
    std::string copyright;
    std::string website;
};

// Whether the GTK functions the probe needs were found.
bool AboutBoxProbeAvailable();

// The About box currently visible, if there is one; fills `shown`.
bool FindVisibleAboutBox(AboutBoxShown& shown);

// Closes the visible About box as its Close button would.
void CloseAboutBox();
