// What the device commands (Upgrade Device, Check Device, Calculate Device
// Checksum) need from the user interface beyond the log: a progress dialog
// to open, and the status panel to refresh. The program implements it over
// wxProgressDialog and MyLabel (device/progress_dialog_ui.h); tests
// implement it without a window, so the whole command flow runs against the
// simulated brick with no display.
#pragma once

#include "device/progress.h"

#include <wx/string.h>

#include <memory>

class DeviceCommandUi {
public:
    virtual ~DeviceCommandUi() = default;

    // Opens the command's progress dialog with a Cancel button and a range
    // of 0 to `maximum`. Destroying the returned sink closes the dialog.
    virtual std::unique_ptr<ProgressSink> OpenProgress(const wxString& title, const wxString& message,
                                                       int maximum) = 0;

    // Rebuilds the status panel from the application state, with `message`
    // as its line of news (empty for none).
    virtual void RefreshPanel(const wxString& message) = 0;
};
