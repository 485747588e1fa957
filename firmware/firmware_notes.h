// What reading and preparing one firmware file found beyond accepted or
// refused: why it was refused, what the user is warned of, and, when asked
// for, what the preparation did with each record. The window program shows
// the warnings; the command-line program also prints the reason of a refusal
// and, with prepare --explain, the explanation.
#pragma once

#include <wx/string.h>

#include <vector>

struct FirmwareNotes {
    bool explain = false;               // set by the caller: fill `explanation`
    wxString refusal;                   // why the file was refused, naming the line where there is one
    std::vector<wxString> warnings;     // an accepted file's warnings
    std::vector<wxString> explanation;  // what the preparation did, one line each
};
