// Loading a firmware file for the selected device type: what the Open
// Firmware Hex File command does once the user has chosen the file. The
// command-line program runs the same steps for the file it is given.
#pragma once

#include "firmware/firmware_notes.h"

#include <wx/string.h>

// Sets g_hexFileName to `path`, opens and reads the file, and prepares the
// image for the type in g_selectedDeviceType (which must be a row). Reports
// under "MyFrame::FileOpen": a file that cannot be opened at message level;
// a bad file or image with "Error in firmware file. File processing
// cancelled." on the status bar (the reason is already logged); success with
// the "File processed (...)" line, then each warning at message level, so
// the window program shows them together in one box. On failure
// g_hexFileName is emptied and the former image is left as it was. Returns
// true on success. `notes`, when given, receives the reason of a refusal, the
// warnings and, when asked for, the explanation.
[[nodiscard]] bool LoadFirmwareFile(const wxString& path, FirmwareNotes* notes = nullptr);
