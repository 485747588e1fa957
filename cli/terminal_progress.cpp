// The progress display of the device search and the firmware transfer.
#include "cli/terminal_progress.h"

#include "app/state.h"
#include "driver/clock.h"

namespace {

// Shown once Ctrl-C has been pressed during the transfer: the window
// program's dialog text on one line.
const wxString kCannotCancel = "Upgrade in progress ... Cannot cancel!";

constexpr int kBarWidth = 30;

// The dialog's message on one line.
wxString OneLine(const wxString& message)
{
    wxString line = message;
    line.Replace("\n", " ");
    line.Trim();
    return line;
}

}  // namespace

wxString FormatDuration(uint64_t milliseconds)
{
    const uint64_t seconds = milliseconds / 1000;
    return wxString::Format("%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                            static_cast<unsigned long long>(seconds % 60));
}

wxString TransferLine(int value, int sets, int resends, uint64_t elapsedMs)
{
    const int filled = sets > 0 ? value * kBarWidth / sets : 0;
    wxString bar = wxString('#', filled) + wxString('.', kBarWidth - filled);
    wxString line = wxString::Format("Set %d of %d [%s] %3d%%, retries %d, elapsed %s", value + 1, sets, bar,
                                     sets > 0 ? value * 100 / sets : 0, resends, FormatDuration(elapsedMs));
    // The remaining time is a projection from the sets already taken.
    if (value > 0)
        line += ", remaining " + FormatDuration(elapsedMs * (sets - value) / value);
    return line;
}

TerminalProgress::TerminalProgress(Terminal& terminal, CommandRecord& record, bool quiet, const wxString& message,
                                   int maximum)
    : terminal_(terminal), record_(record), quiet_(quiet), sets_(maximum - 1), startMs_(nxtdriver::NowMs())
{
    Note(message);
}

TerminalProgress::~TerminalProgress()
{
    terminal_.EndInPlace();
}

bool TerminalProgress::Pulse(const wxString& message)
{
    if (g_interruptRequested)
        return false;
    Note(message);
    ++pulses_;
    if (!quiet_) {
        static const char kSpinner[] = "|/-\\";
        terminal_.DrawInPlace(wxString::Format("Searching for the device %c %s", kSpinner[pulses_ % 4],
                                               FormatDuration(nxtdriver::NowMs() - startMs_)));
    }
    return true;
}

bool TerminalProgress::Update(int value, const wxString& message)
{
    if (!record_.transferStarted) {
        record_.transferStarted = true;
        transferStartMs_ = nxtdriver::NowMs();
    }
    // Cancel is never honoured once the transfer runs; the transfer changes
    // its message at the next set, but the user hears about it now.
    const bool interrupted = g_interruptRequested != 0;
    if (interrupted && notedMessage_ != kCannotCancel) {
        terminal_.Message(kCannotCancel);
        notedMessage_ = kCannotCancel;
    }
    Note(message);
    ShowTransfer(value);
    return !interrupted;
}

void TerminalProgress::Note(const wxString& message)
{
    const wxString line = OneLine(message);
    if (line.empty() || line == notedMessage_)
        return;
    notedMessage_ = line;
    // The note that Ctrl-C is not honoured is shown even with --quiet.
    if (!quiet_ || line == kCannotCancel)
        terminal_.Message(line);
}

void TerminalProgress::ShowTransfer(int value)
{
    if (quiet_)
        return;
    const wxString line = TransferLine(value, sets_, record_.resends, nxtdriver::NowMs() - transferStartMs_);
    if (terminal_.Interactive()) {
        terminal_.DrawInPlace(line);
        return;
    }
    const int tenth = sets_ > 0 ? value * 10 / sets_ : 0;
    if (tenth != lastTenth_) {
        lastTenth_ = tenth;
        terminal_.Message(line);
    }
}

std::unique_ptr<ProgressSink> TerminalUi::OpenProgress(const wxString&, const wxString& message, int maximum)
{
    return std::make_unique<TerminalProgress>(terminal_, record_, quiet_, message, maximum);
}

void TerminalUi::RefreshPanel(const wxString&)
{
}
