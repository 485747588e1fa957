// The progress display of the device search and the firmware transfer.
#include "cli/terminal_progress.h"

#include "app/state.h"
#include "cli/interrupt.h"
#include "device/device_search.h"
#include "device/firmware_transfer.h"
#include "driver/clock.h"

#include <algorithm>

namespace {

// After the last set the upgrade pauses for the device to start its new
// firmware, then reads its checksum; said, so the pause is not taken for a
// hang.
const wxString kReadingChecksum = "All sets sent. Reading the device checksum ...";
const wxString kStartingFirmware = "All sets sent. Waiting for the device to start its firmware ...";

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;

// The dialog's message on one line.
wxString OneLine(const wxString& message)
{
    wxString line = message;
    line.Replace("\n", " ");
    line.Trim();
    return line;
}

// Shown once a signal has been caught during the transfer: the window
// program's dialog text on one line.
const wxString kCannotCancel = OneLine(kCannotCancelMessage);

// The last column is left free: a terminal that wraps on writing it would
// leave a line behind at every redraw.
wxString FitLine(const wxString& line, int columns)
{
    if (columns <= 0 || static_cast<int>(line.length()) < columns)
        return line;
    return line.Left(std::max(columns - 1, 0));
}

}  // namespace

wxString FormatDuration(uint64_t milliseconds)
{
    const uint64_t seconds = milliseconds / 1000;
    return wxString::Format("%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                            static_cast<unsigned long long>(seconds % 60));
}

wxString TransferLine(int shown, int sets, int taken, int resends, uint64_t elapsedMs, int columns)
{
    const int percent = sets > 0 ? shown * 100 / sets : 0;
    const wxString head = wxString::Format("Set %d of %d", shown, sets);
    const wxString share = wxString::Format("%3d%%", percent);
    const wxString retries = wxString::Format(", retries %d", resends);
    const wxString elapsed = ", elapsed " + FormatDuration(elapsedMs);
    // The remaining time is a projection from the sets already taken.
    const wxString remaining = taken > 0 ? ", remaining " + FormatDuration(elapsedMs * (sets - taken) / taken) : "";

    // From the fullest form to the barest, the first that fits; a bar is
    // only worth showing ten characters wide or more.
    const struct {
        bool bar;
        wxString tail;
    } forms[] = {
        {true, retries + elapsed + remaining},
        {true, retries + remaining},
        {true, retries},
        {false, retries + remaining},
        {false, retries},
        {false, ""},
    };
    for (const auto& form : forms) {
        if (!form.bar) {
            const wxString line = head + " " + share + form.tail;
            if (columns <= 0 || static_cast<int>(line.length()) < columns)
                return line;
            continue;
        }
        // "Set k of n [" + bar + "] " + share + tail
        const int fixed = static_cast<int>(head.length() + share.length() + form.tail.length()) + 4;
        const int width = columns <= 0 ? kBarWidth : std::min(kBarWidth, columns - 1 - fixed);
        if (width < kNarrowestBar)
            continue;
        const int filled = sets > 0 ? std::min(shown, sets) * width / sets : 0;
        return head + " [" + wxString('#', filled) + wxString('.', width - filled) + "] " + share + form.tail;
    }
    return FitLine(head + " " + share, columns);
}

TerminalProgress::TerminalProgress(Terminal& terminal, CommandRecord& record, bool quiet, const wxString& message,
                                   int maximum, bool promptSaid)
    : terminal_(terminal), record_(record), quiet_(quiet), sets_(maximum - 1), startMs_(nxtdriver::NowMs())
{
    record_.progress = this;
    if (promptSaid)
        notedMessage_ = OneLine(message);
    else
        Note(message);
}

TerminalProgress::~TerminalProgress()
{
    record_.progress = nullptr;
    terminal_.EndInPlace();
    // The upgrade was finished and verified before the signal is acted on.
    if (g_interruptRequested && record_.transferStarted)
        terminal_.Message(wxString("quellbrook-upgrader-cli: ") + InterruptName()
                          + " came while the device was being written; the upgrade was finished first");
}

bool TerminalProgress::Pulse(const wxString& message)
{
    if (g_interruptRequested)
        return false;
    Note(message);
    // A pulse follows every attempt that found no device.
    ++pulses_;
    if (!quiet_) {
        const wxString line = wxString::Format("Searching for the device: attempt %d of %d, %s",
                                               std::min(pulses_, kSearchAttempts), kSearchAttempts,
                                               FormatDuration(nxtdriver::NowMs() - startMs_));
        terminal_.DrawInPlace(FitLine(line, terminal_.Columns()));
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
    ShowTransfer(value + 1, value);
    return !interrupted;
}

void TerminalProgress::SetTaken(int set)
{
    if (set + 1 != sets_)
        return;
    if (terminal_.Interactive())
        ShowTransfer(sets_, sets_);
    terminal_.EndInPlace();
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    Note(type.checksumRegister != 0 ? kReadingChecksum : kStartingFirmware);
}

void TerminalProgress::Note(const wxString& message)
{
    const wxString line = OneLine(message);
    if (line.empty() || line == notedMessage_)
        return;
    notedMessage_ = line;
    // The note that a signal is not honoured is shown even with --quiet.
    if (!quiet_ || line == kCannotCancel)
        terminal_.Message(line);
}

void TerminalProgress::ShowTransfer(int shown, int taken)
{
    if (quiet_)
        return;
    const uint64_t elapsedMs = nxtdriver::NowMs() - transferStartMs_;
    if (terminal_.Interactive()) {
        terminal_.DrawInPlace(
            TransferLine(shown, sets_, taken, record_.resends, elapsedMs, terminal_.Columns()));
        return;
    }
    const int tenth = sets_ > 0 ? shown * 10 / sets_ : 0;
    if (tenth != lastTenth_) {
        lastTenth_ = tenth;
        terminal_.Message(TransferLine(shown, sets_, taken, record_.resends, elapsedMs, 0));
    }
}

std::unique_ptr<ProgressSink> TerminalUi::OpenProgress(const wxString&, const wxString& message, int maximum)
{
    return std::make_unique<TerminalProgress>(terminal_, record_, quiet_, message, maximum, promptSaid_);
}

void TerminalUi::RefreshPanel(const wxString&)
{
}
