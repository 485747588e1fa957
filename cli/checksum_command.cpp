// checksum: asks the device on port 1, running its own firmware, for its
// firmware checksum, with Calculate Device Checksum's texts. What the window
// program shows in the status panel is the result line here.
#include "app/log_in.h"
#include "app/state.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/nxt_connection.h"

namespace {

const char kFunction[] = "MyFrame::CalculateDeviceChecksum";

}  // namespace

int RunChecksum(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    // Known from the table alone, so refused before the NXT is spoken to.
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    if (type.checksumRegister == 0) {
        LogMessageIn(kFunction, wxString::Format("Checksum feature is not supported on %s yet.", type.name));
        return kExitBadInput;
    }

    if (!ConnectOnDemand())
        return kExitNoNxt;  // ConnectNXT has said why

    uint16_t checksum = 0;
    const int read = ReadDeviceChecksum(g_selectedDeviceType, checksum);
    ReleaseLostNXT();
    if (read != 0) {
        context.terminal.Message("Could not calculate Checksum. Ensure that correct device is connected to Port 1.");
        return kExitChecksumProblem;
    }
    context.terminal.Result(wxString::Format("Device Checksum: %04x", static_cast<unsigned>(checksum)));
    return kExitSuccess;
}
