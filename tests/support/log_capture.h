// Captures wxLog records for tests: level, text (UTF-8) and the reporting
// function's name, in the order they were logged. Tests without a window
// keep every entry to themselves; the GUI tests pass the status entries on
// to the toolkit's GUI log, so that the status bar fills as it would.
#pragma once

#include <wx/log.h>

#include <memory>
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
    // previous one. `statusTarget`, when given, also receives every
    // status-level entry.
    explicit LogCapture(std::unique_ptr<wxLog> statusTarget = nullptr);
    ~LogCapture() override;

    const std::vector<CapturedLog>& Records() const { return records_; }
    // Texts of one level, in order.
    std::vector<std::string> Texts(wxLogLevel level) const;
    void Clear() { records_.clear(); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    std::vector<CapturedLog> records_;
    std::unique_ptr<wxLog> statusTarget_;
    wxLog* previous_;
};
