// What the fuzz targets share: a failed invariant aborts the run (libFuzzer
// then keeps the input as a crash), and a log target that only counts, so a
// target can tell whether a failure was reported without printing per input.
#pragma once

#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

// Aborts with the broken invariant's description when `holds` is false.
inline void Require(bool holds, const char* invariant)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", invariant);
        std::abort();
    }
}

// Counts message-level entries; everything else is dropped.
class CountingLog : public wxLog {
public:
    int messages = 0;
    int others = 0;

    void Reset() { messages = others = 0; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Message)
            ++messages;
        else
            ++others;
    }
};

// Installs one CountingLog for the whole process and returns it.
inline CountingLog& InstallCountingLog()
{
    static CountingLog* log = [] {
        auto* counting = new CountingLog;
        wxLog::SetActiveTarget(counting);
        return counting;
    }();
    return *log;
}
