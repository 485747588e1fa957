// The Calculate Device Checksum menu command (Ctrl-H).
#include "app/my_frame.h"
#include "device/calculate_device_checksum.h"
#include "device/progress_dialog_ui.h"

void MyFrame::CalculateDeviceChecksum(wxCommandEvent& WXUNUSED(event))
{
    ProgressDialogUi ui(this);
    CalculateChecksumOfDevice(ui);
}
