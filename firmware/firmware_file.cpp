// Loading a firmware file: open, read, prepare for the selected type, and
// the status-bar report of the outcome.
#include "firmware/firmware_file.h"

#include "app/log_in.h"
#include "app/state.h"
#include "files/regular_file.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <cstdio>

namespace {

const char kFunction[] = "MyFrame::FileOpen";

// The name as the C library wants it: the platform's narrow text for file
// names. A name that has no such form becomes empty, which opens nothing.
// Only a regular file is opened; `refusal` says what else the name is.
FILE* OpenForReading(const wxString& name, std::string& refusal)
{
    const wxScopedCharBuffer narrow = name.fn_str();
    const char* path = narrow.data() != nullptr ? narrow.data() : "";
    return OpenRegularFileToRead(path, refusal);
}

}  // namespace

bool LoadFirmwareFile(const wxString& path, FirmwareNotes* notes)
{
    FirmwareNotes own;
    if (notes == nullptr)
        notes = &own;
    g_hexFileName = path;
    std::string refusal;
    FILE* file = OpenForReading(g_hexFileName, refusal);
    if (file == nullptr) {
        LogMessageIn(kFunction, wxString::Format("Can not open the firmware hexfile: %s", g_hexFileName),
                     MessageKind::Error);
        // A pipe or a device is refused unopened; the user is told what it is.
        if (!refusal.empty())
            LogMessageIn(kFunction, wxString::Format("It %s.", refusal.c_str()), MessageKind::Error);
        g_hexFileName.clear();
        return false;
    }

    // The reader and the preparation have each logged their reason already.
    // The former image is left as it was, and with the name emptied no
    // command uses it.
    const bool read = ReadHexFile(file, notes);
    std::fclose(file);
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (!read
        || !PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                                 type.startBytes, notes)) {
        g_hexFileName.clear();
        LogStatusIn(kFunction, "Error in firmware file. File processing cancelled.");
        return false;
    }

    LogStatusIn(kFunction, wxString::Format("File processed (in: %d, prepared: %d, program checksum: 0x%04x)",
                                            g_hexFileRecordCount, g_firmwareImage.recordCount,
                                            static_cast<unsigned>(g_firmwareImage.programChecksum)));
    for (const wxString& warning : notes->warnings)
        LogMessageIn(kFunction, warning, MessageKind::Warning);
    return true;
}
