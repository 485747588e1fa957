/*
 * Converts in two passes, taking an empty result from non-empty input as the failure signal.
 */
#include "app/eight_bit_text.h"

#include <wx/strconv.h>

wxString FromEightBitText(const std::string& text)
{
    wxString converted(text.data(), wxConvLibc, text.size());
    if (converted.empty() && !text.empty())
        converted = wxString(text.data(), wxConvISO8859_1, text.size());
    return converted;
}
