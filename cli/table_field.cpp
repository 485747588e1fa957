// Escaping a field of a tab-separated row.
#include "cli/table_field.h"

wxString TableField(const wxString& text)
{
    wxString escaped;
    // A single pass over the input never re-escapes the backslashes it adds; a typed \n becomes
    // \\n, distinct from a newline.
    for (wxUniChar c : text) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}
