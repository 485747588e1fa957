// The device commands' progress dialog and panel refresh.
#include "device/progress_dialog_ui.h"

#include "app/my_label.h"
#include "app/state.h"

ProgressDialogSink::ProgressDialogSink(const wxString& title, const wxString& message, int maximum,
                                       wxWindow* parent)
    : dialog_(title, message, maximum, parent, kDeviceProgressStyle)
{
}

bool ProgressDialogSink::Pulse(const wxString& message)
{
    return dialog_.Pulse(message);
}

bool ProgressDialogSink::Update(int value, const wxString& message)
{
    if (dialog_.Update(value, message))
        return true;
    // Once Cancel is pressed the dialog takes no further update: its gauge,
    // message and times would freeze for the rest of the transfer, which
    // does not stop for Cancel. Resuming it lets this update and every later
    // one through, so the user sees the sets go on and the message the
    // transfer switches to.
    dialog_.Resume();
    dialog_.Update(value, message);
    return false;
}

std::unique_ptr<ProgressSink> ProgressDialogUi::OpenProgress(const wxString& title, const wxString& message,
                                                             int maximum)
{
    return std::make_unique<ProgressDialogSink>(title, message, maximum, parent_);
}

void ProgressDialogUi::RefreshPanel(const wxString& message)
{
    g_statusPanel->UpdateStatus(g_hexFileName, g_deviceTypes, g_selectedDeviceType, g_nxtConnected, g_nxtName,
                                message);
}
