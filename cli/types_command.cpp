// types: the device-type table as read from the config file, one row a line,
// tab-separated under a header, with the numbers as the file writes them. A
// name keeps the newline of its line when it is the last field; it is shown
// escaped. The last column says whether the start bytes hold a GOTO, the
// jump into the bootloader.
#include "app/state.h"
#include "cli/commands.h"
#include "cli/device_type_choice.h"
#include "cli/exit_codes.h"
#include "cli/table_field.h"

namespace {

// The id as the file may write it: a printable character after an
// apostrophe, or two hexadecimal digits.
wxString IdText(char id)
{
    const unsigned char code = static_cast<unsigned char>(id);
    if (code > 0x20 && code < 0x7F)
        return wxString::Format("'%c'", static_cast<char>(code));
    return wxString::Format("%02X", code);
}

wxString RowText(int index, const DeviceType& row)
{
    wxString startBytes;
    for (uint8_t byte : row.startBytes)
        startBytes += wxString::Format("%02X", byte);
    return wxString::Format("%d\t%s\t", index, IdText(row.id)) + TableField(row.name)
           + wxString::Format("\t%02X\t%02X\t%02X\t%02X%02X\t%02X\t", row.i2cAddress, row.checksumRegister,
                              row.bootloaderAddress, row.bootStart[0], row.bootStart[1], row.bootLines)
           + startBytes + (StartBytesHoldGoto(row) ? "\tyes" : "\tno");
}

}  // namespace

int RunTypes(CliContext& context)
{
    if (context.options.verbose)
        context.terminal.Message("Device types from " + wxString(g_deviceTypesFile.c_str(), wxConvFile));
    context.terminal.Result("index\tid\tname\ti2cAddress\tchecksumRegister\tbootloaderAddress\tbootStart\t"
                            "bootLines\tstartBytes\tstartBytesGoto");
    const int count = ChoosableDeviceTypes();
    for (int index = 0; index < count; ++index)
        context.terminal.Result(RowText(index, g_deviceTypes[index]));
    return kExitSuccess;
}
