// Logging with the reporting function's name as the program spells it
// ("MyFrame::FileOpen", "ConnectNXT"). wxLog on its own records only the
// compiler's bare function name, so the name is passed explicitly.
//
// The function name must be a string literal: wxLogRecordInfo keeps the
// pointer. The text is always an argument, never a format, so a percent sign
// in a file or type name is shown as it is.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

// A result or error the user must acknowledge; the GUI log shows it in a
// message box when it is next flushed.
inline void LogMessageIn(const char* function, const wxString& text)
{
    wxLogger(wxLOG_Message, __FILE__, __LINE__, function, wxLOG_COMPONENT).Log("%s", text);
}

// Progress; the GUI log writes it at once into the main window's status bar.
inline void LogStatusIn(const char* function, const wxString& text)
{
    wxLogger(wxLOG_Status, __FILE__, __LINE__, function, wxLOG_COMPONENT).Log("%s", text);
}
