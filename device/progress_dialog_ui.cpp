// The device commands' progress dialog and panel refresh.
#include "device/progress_dialog_ui.h"

#include "app/my_label.h"

#include <wx/stattext.h>

void TimedProgressDialog::RestartTiming()
{
    // The toolkit counts in whole seconds from m_timeStart; m_break is the
    // time spent cancelled before a resume, which a new start drops too.
    m_timeStart = wxGetCurrentTime();
    m_break = 0;
}

unsigned long TimedProgressDialog::ElapsedSeconds() const
{
    return wxGetCurrentTime() - m_timeStart;
}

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

void ProgressDialogSink::TransferStarting()
{
    dialog_.RestartTiming();
}

namespace {

// The value beside one of the dialog's time labels: the toolkit makes each
// label and its value as two static texts, one after the other.
wxStaticText* TimeValueAfter(wxWindow& dialog, const wxString& label)
{
    bool next = false;
    for (wxWindow* child : dialog.GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (text == nullptr)
            continue;
        if (next)
            return text;
        next = text->GetLabel() == label;
    }
    return nullptr;
}

}  // namespace

void ProgressDialogSink::ShowExpectedTime(uint64_t milliseconds)
{
    // As the toolkit writes its own times: hours, minutes, seconds.
    const unsigned long seconds = static_cast<unsigned long>((milliseconds + 500) / 1000);
    const wxString text = wxString::Format("%lu:%02lu:%02lu", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    for (const char* label : {"Estimated time:", "Remaining time:"})
        if (wxStaticText* value = TimeValueAfter(dialog_, wxGetTranslation(label)))
            value->SetLabel(text);
}

void ProgressDialogSink::NoteStep(const wxString& message)
{
    // Cancel means nothing now; Update resumes the dialog if it was pressed.
    Update(dialog_.GetValue(), message);
}

std::unique_ptr<ProgressSink> ProgressDialogUi::OpenProgress(const wxString& title, const wxString& message,
                                                             int maximum)
{
    return std::make_unique<ProgressDialogSink>(title, message, maximum, parent_);
}

void ProgressDialogUi::RefreshPanel(const wxString& message)
{
    RefreshStatusPanel(message);
}
