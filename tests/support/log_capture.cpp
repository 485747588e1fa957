#include "tests/support/log_capture.h"

LogCapture::LogCapture()
{
    previous_ = wxLog::SetActiveTarget(this);
    wxLog::SetLogLevel(wxLOG_Info);
}

LogCapture::~LogCapture()
{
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
    records_.push_back({level, info.func ? info.func : "", msg.ToStdString()});
}
