// 8-bit text from outside (the config file, the NXT's name, the command
// line) to the toolkit's string.
#pragma once

#include <wx/string.h>

#include <string>

// Converts with the platform's 8-bit character set. Text that is not valid
// in that set (Latin-1 bytes under a UTF-8 locale, say) would convert to an
// empty string, which would hide it altogether (an empty type name even ends
// the selection list); it is read as Latin-1 instead.
wxString FromEightBitText(const std::string& text);
