// The Open Firmware Hex File command: choose a file, read it, prepare the
// image for the selected device type and report the counts.
#include "app/log_in.h"
#include "app/my_frame.h"
#include "app/my_label.h"
#include "app/state.h"
#include "firmware/firmware_file.h"

#include <wx/filedlg.h>

void MyFrame::FileOpen(wxCommandEvent& WXUNUSED(event))
{
    if (g_selectedDeviceType == -1) {
        LogMessageIn("MyFrame::FileOpen", "First select device type.");
        return;
    }

    // The chosen file need not exist (no wxFD_FILE_MUST_EXIST): a name that
    // cannot be opened is reported below.
    wxFileDialog dialog(this, "Open Firmware Hex file", "", "", "Hex files (*.hex)|*.hex", wxFD_OPEN,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // The GTK port names its file dialog "filedialog" whatever it is given.
    dialog.SetName("filedlg");
    dialog.Centre(wxBOTH);
    if (dialog.ShowModal() != wxID_OK)
        return;

    FirmwareNotes notes;
    if (!LoadFirmwareFile(dialog.GetPath(), &notes)) {
        // Why the file is refused, with its line, stands under "Incorrect
        // file format of firmware file: ..." in the same box.
        if (!notes.refusal.empty())
            LogMessageIn("MyFrame::FileOpen", notes.refusal, MessageKind::Error);
        return;
    }
    RefreshStatusPanel();
}
