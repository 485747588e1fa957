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
};
