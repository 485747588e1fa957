// The device commands' progress dialog and status panel, on a terminal. The
// search is shown as a line with its attempt and the time waited, the
// transfer as a bar with
// the set, the resends and the elapsed and remaining time; on a terminal the
// line is redrawn in place and fits its width, otherwise a plain line is
// written now and then. A caught signal (Ctrl-C, SIGTERM, SIGHUP) reads as
// the dialog's Cancel button.
#pragma once

#include "cli/cli_log.h"
#include "cli/terminal.h"
#include "device/command_ui.h"
#include "device/progress.h"

#include <cstdint>

class TerminalProgress : public ProgressSink {
public:
    // With `promptSaid` the dialog's first message, the prompt to plug the
    // device in, has been said by the search before and is not repeated.
    TerminalProgress(Terminal& terminal, CommandRecord& record, bool quiet, const wxString& message, int maximum,
                     bool promptSaid = false);
    ~TerminalProgress() override;

    bool Pulse(const wxString& message) override;
    bool Update(int value, const wxString& message) override;

    // The bootloader has taken set `set` (from 0). After the last one the
    // line shows the whole transfer done and says what the pause that
    // follows is for.
    void SetTaken(int set);

private:
    void Note(const wxString& message);
    void ShowTransfer(int shown, int taken);

    Terminal& terminal_;
    CommandRecord& record_;
    bool quiet_;
    int sets_;                      // the dialog's range is one more than the sets
    uint64_t startMs_;
    uint64_t transferStartMs_ = 0;
    int pulses_ = 0;
    int lastTenth_ = -1;            // tenths of the transfer already written as plain lines
    wxString notedMessage_;         // the dialog message last written as a note
};

class TerminalUi : public DeviceCommandUi {
public:
    // `promptSaid`: the progress goes on from an earlier search for the same
    // device (see TerminalProgress).
    TerminalUi(Terminal& terminal, CommandRecord& record, bool quiet, bool promptSaid = false)
        : terminal_(terminal), record_(record), quiet_(quiet), promptSaid_(promptSaid)
    {
    }

    std::unique_ptr<ProgressSink> OpenProgress(const wxString& title, const wxString& message, int maximum) override;
    // There is no panel: the news it would show is in the status texts and
    // the flow's result.
    void RefreshPanel(const wxString& message) override;

private:
    Terminal& terminal_;
    CommandRecord& record_;
    bool quiet_;
    bool promptSaid_;
};

// Time as the progress line shows it: m:ss.
wxString FormatDuration(uint64_t milliseconds);

// The transfer's progress line: set `shown` (from 1) of `sets`, with `taken`
// sets done so far for the projection of the remaining time. It fits in
// `columns` - 1 characters, in shorter forms when the terminal is narrow;
// 0 columns: no limit, the full form.
wxString TransferLine(int shown, int sets, int taken, int resends, uint64_t elapsedMs, int columns);
