// The file-name converter of the window program's toolkit port.
#include "cli/file_names.h"

#include <wx/intl.h>
#include <wx/strconv.h>
#include <wx/utils.h>

void UseWindowProgramFileNames()
{
    // The first entry of the list counts; "@locale" means the locale's set.
    wxString charset;
    wxGetEnv("G_FILENAME_ENCODING", &charset);
    charset = charset.BeforeFirst(',').Upper();
    if (charset == "@LOCALE")
        charset.clear();
    if (charset.empty()) {
        charset = wxLocale::GetSystemEncodingName().Upper();
        // Names are no longer plain ASCII anywhere; the C locale's set
        // reads them as UTF-8, as the toolkit does.
        if (charset == "US-ASCII" || charset == "ANSI_X3.4-1968" || charset == "ASCII")
            charset.clear();
    }
    if (charset.empty())
        charset = "UTF-8";
    static wxConvBrokenFileNames converter(charset);
    wxConvFileName = &converter;
}
