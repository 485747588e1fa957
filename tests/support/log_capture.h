// Captures wxLog records for tests that run without a window: level, text
// and the reporting function's name, in the order they were logged.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

struct CapturedLog {
    wxLogLevel level;
    std::string function;
    std::string text;
};

class LogCapture : public wxLog {
public:
    // Installs itself as the active log target; the destructor restores the
    // previous one.
    LogCapture();
    ~LogCapture() override;

    const std::vector<CapturedLog>& Records() const { return records_; }
    // Texts of one level, in order.
    std::vector<std::string> Texts(wxLogLevel level) const;
    void Clear() { records_.clear(); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    std::vector<CapturedLog> records_;
    wxLog* previous_;
};
