/*
 * Acts as the active wxLog target for its lifetime, storing the records it is handed and passing
 * status entries on to an optional second target.
 */
#include "tests/support/log_capture.h"

LogCapture::LogCapture(std::unique_ptr<wxLog> statusTarget) : statusTarget_(std::move(statusTarget))
{
    previous_ = wxLog::SetActiveTarget(this);
    wxLog::SetLogLevel(wxLOG_Info);
}

LogCapture::~LogCapture()
{
    // wxLog holds a bare pointer to this object, which would dangle without this step. Nested
    // captures must end in reverse order of their creation.
    wxLog::SetActiveTarget(previous_);
}

std::vector<std::string> LogCapture::Texts(wxLogLevel level) const
{
    std::vector<std::string> texts;
    for (const CapturedLog& record : records_)
        if (record.level == level)
            texts.push_back(record.text);
    return texts;
}

void LogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // The record's function pointer may not outlive the call: copy it now.
    records_.push_back({level, info.func ? info.func : "", msg.utf8_string()});
    if (statusTarget_ && level == wxLOG_Status)
        statusTarget_->LogRecord(level, msg, info);
}
