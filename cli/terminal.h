// Where the command-line program writes: results to standard output;
// messages, notes and the progress display to standard error. When standard
// error is a terminal the progress display is one line redrawn in place, and
// every other line clears it first, so no text lands in the middle of a bar.
#pragma once

#include <wx/string.h>

#include <string>

class Terminal {
public:
    Terminal();

    // Standard error is a terminal: progress may be redrawn in place.
    bool Interactive() const { return interactive_; }
    // The terminal's width, asked each time since the window may be resized
    // at any moment; 80 when it does not say.
    int Columns() const;

    // Every line is written with the control characters that would act on
    // the terminal (escape sequences, carriage returns; all but newline and
    // tab) shown as \xHH, so outside text in it cannot.
    void Result(const wxString& text);   // one line on standard output
    void Message(const wxString& text);  // one line on standard error

    // Draws `text` in place of the line drawn before (terminal only).
    void DrawInPlace(const wxString& text);
    // Leaves the line drawn in place as it stands and goes to a new line.
    void EndInPlace();

private:
    void ClearInPlace();

    bool interactive_;
    bool drawn_ = false;
};

// The text in the user's character set, file names byte for byte as they
// were given; text it cannot express goes out as UTF-8 rather than being lost.
std::string ToLocalText(const wxString& text);
