// Writing results, messages and the in-place progress line.
#include "cli/terminal.h"

#include <unistd.h>

#include <cstdio>

Terminal::Terminal() : interactive_(isatty(STDERR_FILENO) == 1) {}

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
    const wxScopedCharBuffer local = text.mb_str(wxConvLibc);
    if (local.length() > 0 || text.empty())
        return std::string(local.data(), local.length());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
