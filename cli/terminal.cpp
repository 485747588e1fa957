// Writing results, messages and the in-place progress line.
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kDefaultColumns = 80;

// Whether `c` would act on the terminal rather than show: the C0 controls
// but newline and tab (which our own texts use to lay out lines and
// tables), DEL, and the C1 controls, which some terminals obey as well.
bool ActsOnTerminal(wxUniChar c)
{
    const wxUniChar::value_type code = c.GetValue();
    return (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code <= 0x9F);
}

// The line as it may go out: `text` with every character that
// ActsOnTerminal written as \xHH (\u00HH for C1). Names from the config,
// the NXT and the file system are outside text, and an escape sequence in
// one must not clear the screen or retitle the window.
std::string ShownText(const wxString& text)
{
    wxString shown;
    for (wxUniChar c : text) {
        if (!ActsOnTerminal(c))
            shown += c;
        else if (c.GetValue() < 0x80)
            shown += wxString::Format("\\x%02X", static_cast<unsigned>(c.GetValue()));
        else
            shown += wxString::Format("\\u%04X", static_cast<unsigned>(c.GetValue()));
    }
    return ToLocalText(shown);
}

}  // namespace

Terminal::Terminal() : interactive_(isatty(STDERR_FILENO) == 1) {}

int Terminal::Columns() const
{
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultColumns;
}

void Terminal::Result(const wxString& text)
{
    ClearInPlace();
    std::fprintf(stdout, "%s\n", ShownText(text).c_str());
    std::fflush(stdout);
}

void Terminal::Message(const wxString& text)
{
    ClearInPlace();
    std::fprintf(stderr, "%s\n", ShownText(text).c_str());
    std::fflush(stderr);
}

void Terminal::DrawInPlace(const wxString& text)
{
    if (!interactive_)
        return;
    // Carriage return, the text, then erase what a longer earlier line left.
    std::fprintf(stderr, "\r%s\033[K", ShownText(text).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Terminal::EndInPlace()
{
    if (!drawn_)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Terminal::ClearInPlace()
{
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

std::string ToLocalText(const wxString& text)
{
    // The file-name conversion (see file_names.h) writes the user's
    // character set and gives a name that is not valid in it its own bytes.
    const wxScopedCharBuffer local = text.mb_str(wxConvFile);
    if (local.length() > 0 || text.empty())
        return std::string(local.data(), local.length());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
