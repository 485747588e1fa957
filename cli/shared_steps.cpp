// Steps that several commands share: choosing the type, loading the file,
// the result line.
#include "app/log_in.h"
#include "app/state.h"
#include "cli/commands.h"
#include "cli/device_type_choice.h"
#include "cli/exit_codes.h"
#include "firmware/firmware_image_prep.h"
#include "firmware/hex_reader.h"

#include <wx/filename.h>

#include <cstdio>

namespace {

// The reader and the preparation report under this name; so does this step.
const char kFunction[] = "MyFrame::FileOpen";

FILE* OpenForReading(const wxString& name)
{
    const wxScopedCharBuffer narrow = name.fn_str();
    const char* path = narrow.data() != nullptr ? narrow.data() : "";
    return std::fopen(path, "r");
}

}  // namespace

bool ChooseTypeFromOptions(CliContext& context)
{
    if (!context.options.hasType)
        return true;
    int index = 0;
    std::string error;
    if (!FindDeviceType(context.options.type, index, error)) {
        context.terminal.Message("quellbrook-upgrader-cli: " + wxString(error.c_str(), wxConvLibc));
        return false;
    }
    ChooseDeviceType(index);
    return true;
}

bool LoadFirmwareFile(CliContext& context)
{
    // The window program's file dialog gives a full path; so does this.
    wxFileName path(wxString(context.options.file.c_str(), wxConvFile));
    path.MakeAbsolute();
    g_hexFileName = path.GetFullPath();

    FILE* file = OpenForReading(g_hexFileName);
    if (file == nullptr) {
        LogMessageIn(kFunction, wxString::Format("Can not open the firmware hexfile: %s", g_hexFileName));
        g_hexFileName.clear();
        return false;
    }
    const bool read = ReadHexFile(file);
    std::fclose(file);
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (!read
        || !PrepareFirmwareImage(g_hexFileRecords, g_hexFileRecordCount, type.bootStart, type.bootLines,
                                 type.startBytes)) {
        g_hexFileName.clear();
        LogStatusIn(kFunction, "Error in firmware file. File processing cancelled.");
        return false;
    }
    LogStatusIn(kFunction, wxString::Format("File processed (in: %d, prepared: %d, program checksum: 0x%04x)",
                                            g_hexFileRecordCount, g_firmwareImage.recordCount,
                                            static_cast<unsigned>(g_firmwareImage.programChecksum)));
    return true;
}

void PrintResultLine(CliContext& context)
{
    const wxString& result = context.log.Record().lastStatus;
    if (!result.empty())
        context.terminal.Result(result);
}
