// The device commands' user interface in the program: the progress dialog
// as a ProgressSink over wxProgressDialog, and the status panel refresh on
// g_statusPanel.
#pragma once

#include "device/command_ui.h"

#include <wx/progdlg.h>

// Cancel button, application-modal (no other command can start while it is
// shown), the three times, a smooth gauge. Not auto-hidden: the range is one
// more than the sets, so the gauge never reaches its end and the dialog
// never turns into a modal "done" box.
constexpr int kDeviceProgressStyle =
    wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME | wxPD_SMOOTH;

// The toolkit's progress dialog, whose times can start again: the elapsed,
// estimated and remaining times of a transfer count from its first line,
// not from the search before it, or the estimate would start far too long
// and then fall.
class TimedProgressDialog : public wxProgressDialog {
public:
    using wxProgressDialog::wxProgressDialog;

    // The times count from now; the next update shows them so.
    void RestartTiming();
    // Seconds since the times started.
    unsigned long ElapsedSeconds() const;
};

// The dialog lives exactly as long as this object. A pulse or an update
// returns false when Cancel has been pressed; after an update that saw it,
// the dialog is resumed and goes on showing the updates.
class ProgressDialogSink : public ProgressSink {
public:
    ProgressDialogSink(const wxString& title, const wxString& message, int maximum, wxWindow* parent);

    bool Pulse(const wxString& message) override;
    bool Update(int value, const wxString& message) override;
    void TransferStarting() override;
    bool ShowsExpectedTime() const override { return true; }
    // In the dialog's estimated and remaining times, until its first update
    // after the first line puts its own there.
    void ShowExpectedTime(uint64_t milliseconds) override;
    void NoteStep(const wxString& message) override;

private:
    TimedProgressDialog dialog_;
};

class ProgressDialogUi : public DeviceCommandUi {
public:
    explicit ProgressDialogUi(wxWindow* parent) : parent_(parent) {}

    std::unique_ptr<ProgressSink> OpenProgress(const wxString& title, const wxString& message, int maximum) override;
    void RefreshPanel(const wxString& message) override;

private:
    wxWindow* parent_;
};
