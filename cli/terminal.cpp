// Writing results, messages and the in-place progress line.
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kDefaultColumns = 80;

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
    std::fprintf(stdout, "%s\n", ToLocalText(text).c_str());
    std::fflush(stdout);
}

void Terminal::Message(const wxString& text)
{
    ClearInPlace();
    std::fprintf(stderr, "%s\n", ToLocalText(text).c_str());
    std::fflush(stderr);
}

void Terminal::DrawInPlace(const wxString& text)
{
    if (!interactive_)
        return;
    // Carriage return, the text, then erase what a longer earlier line left.
    std::fprintf(stderr, "\r%s\033[K", ToLocalText(text).c_str());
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
