// How the device search and the firmware transfer reach the user while they
// run: a progress sink with a pulse and an update, each returning false once
// the user has pressed Cancel. The program implements it over
// wxProgressDialog; tests and the command-line program bring their own.
#pragma once

#include <wx/string.h>

#include <cstdint>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual bool Pulse(const wxString& message) = 0;
    virtual bool Update(int value, const wxString& message) = 0;
    // The search is over and the transfer's first line goes next: the
    // times a sink shows count from here, not from the search's start.
    virtual void TransferStarting() {}
    // Whether the sink shows an expected time before the transfer's first
    // line; only then is it measured (a few telegrams to the brick) and
    // passed to ShowExpectedTime, just before TransferStarting.
    virtual bool ShowsExpectedTime() const { return false; }
    virtual void ShowExpectedTime(uint64_t /*milliseconds*/) {}
    // A step with nothing to count (the checksum read): `message` is shown,
    // the gauge stays where it is. Nothing can be cancelled here.
    virtual void NoteStep(const wxString& /*message*/) {}
};
