// The Check Device for Upgrader Support menu command (Ctrl-K).
#include "app/my_frame.h"
#include "device/check_device.h"
#include "device/progress_dialog_ui.h"

void MyFrame::CheckDevice(wxCommandEvent& WXUNUSED(event))
{
    ProgressDialogUi ui(this);
    CheckDeviceForUpgraderSupport(ui);
}
