// Fields of the tab-separated tables the command-line program prints.
#pragma once

#include <wx/string.h>

// `text` as one field: a tab, a newline or a backslash in it is written as
// \t, \n or \\, so that every row stays one line of the same columns.
wxString TableField(const wxString& text);
