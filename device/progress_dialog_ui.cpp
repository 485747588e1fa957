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
    return dialog_.Update(value, message);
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
