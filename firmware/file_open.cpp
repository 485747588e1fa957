// The Open Firmware Hex File command: choose a file, read it, prepare the
// image for the selected device type and report the counts.
#include "app/log_in.h"
#include "app/my_frame.h"
#include "app/my_label.h"
#include "app/state.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <wx/filedlg.h>

#include <cstdio>

namespace {

const char kFunction[] = "MyFrame::FileOpen";

// The name as the C library wants it: the platform's narrow text for file
// names. A name that has no such form becomes empty, which opens nothing.
FILE* OpenForReading(const wxString& name)
{
    const wxScopedCharBuffer narrow = name.fn_str();
    const char* path = narrow.data() != nullptr ? narrow.data() : "";
    return std::fopen(path, "r");
}

}  // namespace

void MyFrame::FileOpen(wxCommandEvent& WXUNUSED(event))
{
    if (g_selectedDeviceType == -1) {
        LogMessageIn(kFunction, "First select device type.");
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

    g_hexFileName = dialog.GetPath();
    FILE* file = OpenForReading(g_hexFileName);
    if (file == nullptr) {
        LogMessageIn(kFunction, wxString::Format("Can not open the firmware hexfile: %s", g_hexFileName));
        g_hexFileName.clear();
        return;
    }

    // The reader and the preparation have each logged their reason already.
    // The former image is left as it was, and with the name emptied no
    // command uses it.
    const bool read = ReadHexFile(file);
    std::fclose(file);
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (!read
        || !PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                                 type.startBytes)) {
        g_hexFileName.clear();
        LogStatusIn(kFunction, "Error in firmware file. File processing cancelled.");
        return;
    }

    LogStatusIn(kFunction, wxString::Format("File processed (in: %d, prepared: %d, program checksum: 0x%04x)",
                                            g_hexFileRecordCount, g_firmwareImage.recordCount,
                                            static_cast<unsigned>(g_firmwareImage.programChecksum)));
    g_statusPanel->UpdateStatus(g_hexFileName, g_deviceTypes, g_selectedDeviceType, g_nxtConnected, g_nxtName, "");
}
