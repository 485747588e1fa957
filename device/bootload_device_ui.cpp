// The Upgrade Device menu command (Ctrl-B).
#include "app/my_frame.h"
#include "app/state.h"
#include "device/progress_dialog_ui.h"
#include "device/upgrade_device.h"

// Runs the upgrade over this window's dialog and panel, fast unless g_standardPace asks for the
// standard pace.
void MyFrame::BootloadDevice(wxCommandEvent& WXUNUSED(event))
{
    ProgressDialogUi ui(this);
    UpgradeDevice(ui, g_standardPace ? LinkPace::Standard : LinkPace::Fast, true);
}
