// How the device search and the firmware transfer reach the user while they
// run: a progress sink with a pulse and an update, each returning false once
// the user has pressed Cancel. The program implements it over
// wxProgressDialog; tests and the command-line program bring their own.
#pragma once

#include <wx/string.h>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual bool Pulse(const wxString& message) = 0;
    virtual bool Update(int value, const wxString& message) = 0;
    // The search is over and the transfer's first line goes next: the
    // times a sink shows count from here, not from the search's start.
    virtual void TransferStarting() {}
    // A step with nothing to count (the checksum read): `message` is shown,
    // the gauge stays where it is. Nothing can be cancelled here.
    virtual void NoteStep(const wxString& /*message*/) {}
};
