// bricks: the NXTs on USB, one row a line, tab-separated under a header, so
// that a rig with several bricks can tell which is which before --nxt picks
// one. The fitness is ConnectNXT's judgement; a brick another program is
// using is only named by its address, never taken from that program.
#include "app/eight_bit_text.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/table_field.h"
#include "driver/status_codes.h"
#include "nxt/brick_looks.h"
#include "nxt/brick_queries.h"
#include "nxt/connect_sequence.h"

namespace {

wxString FitText(const BrickLook& look)
{
    if (look.status < 0)
        return wxString("unknown: ") + nxtdriver::StatusText(look.status);
    if (!FirmwareIsFit(FirmwareVersionNumber(look.firmwareMajor, look.firmwareMinor)))
        return "no: firmware older than 1.05";
    if (!BatteryIsFit(look.batteryMillivolts))
        return wxString::Format("no: battery below %d mV", kMinimumBatteryMillivolts);
    return "yes";
}

wxString RowText(const BrickLook& look)
{
    const wxString address = look.bluetoothAddress;
    if (look.status < 0)
        return "\t" + address + "\t\t\t" + FitText(look);
    // The brick's name is outside text: an argument, never a format.
    return TableField(FromEightBitText(look.name)) + "\t" + address +
           wxString::Format("\t%u.%02u\t%d\t", look.firmwareMajor, look.firmwareMinor, look.batteryMillivolts) +
           FitText(look);
}

}  // namespace

int RunBricks(CliContext& context)
{
    int status = 0;
    const std::vector<BrickLook> looks = LookAtBricks(true, status);
    if (looks.empty()) {
        context.terminal.Message(wxString("quellbrook-upgrader-cli: ") + nxtdriver::StatusText(status));
        return kExitNoNxt;
    }
    context.terminal.Result("name\tbluetoothAddress\tfirmware\tbatteryMv\tfit");
    for (const BrickLook& look : looks)
        context.terminal.Result(RowText(look));
    return kExitSuccess;
}
