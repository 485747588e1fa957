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

// What a message-level entry is to the user, which the window program's
// message box shows by its icon. The entry stays at message level, so every
// log target that knows nothing of kinds treats it as before.
enum class MessageKind { Information, Warning, Error };

// The key under which an entry's kind is stored in its wxLogRecordInfo.
constexpr const char kMessageKindKey[] = "quellbrook.kind";

// A result or error the user must acknowledge; the GUI log shows the entries
// of one command together in a message box when it is next flushed.
inline void LogMessageIn(const char* function, const wxString& text, MessageKind kind = MessageKind::Information)
{
    wxLogger(wxLOG_Message, __FILE__, __LINE__, function, wxLOG_COMPONENT)
        .MaybeStore(kMessageKindKey, static_cast<wxUIntPtr>(kind))
        .Log("%s", text);
}

// The kind of a logged entry: the one stored with it, or by its level for
// entries the toolkit itself logs as warnings or errors.
inline MessageKind MessageKindOf(wxLogLevel level, const wxLogRecordInfo& info)
{
    if (level <= wxLOG_Error)
        return MessageKind::Error;
    if (level == wxLOG_Warning)
        return MessageKind::Warning;
    wxUIntPtr kind = 0;
    if (info.GetNumValue(kMessageKindKey, &kind) && kind <= static_cast<wxUIntPtr>(MessageKind::Error))
        return static_cast<MessageKind>(kind);
    return MessageKind::Information;
}

// Progress; the GUI log writes it at once into the main window's status bar.
inline void LogStatusIn(const char* function, const wxString& text)
{
    wxLogger(wxLOG_Status, __FILE__, __LINE__, function, wxLOG_COMPONENT).Log("%s", text);
}
