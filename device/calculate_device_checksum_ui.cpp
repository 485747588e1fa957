// The Calculate Device Checksum command: asks the running firmware of the
// device on sensor port 1 for its checksum and shows it in the status panel.
#include "app/log_in.h"
#include "app/my_frame.h"
#include "app/my_label.h"
#include "app/state.h"
#include "nxt/bootloader_exchanges.h"
#include "nxt/nxt_connection.h"

#include <cstdint>

namespace {

const char kFunction[] = "MyFrame::CalculateDeviceChecksum";

}  // namespace

void MyFrame::CalculateDeviceChecksum(wxCommandEvent& WXUNUSED(event))
{
    // ConnectNXT has reported why when there is no connection.
    if (!ConnectOnDemand())
        return;

    if (g_selectedDeviceType == -1) {
        LogMessageIn(kFunction, "First select device type and attach the device to Port 1 of your NXT.");
        return;
    }
    const DeviceType& type = g_deviceTypes[g_selectedDeviceType];
    // Such a type has nothing to read: the user is told so, and the device
    // is not spoken to.
    if (type.checksumRegister == 0) {
        LogMessageIn(kFunction, wxString::Format("Checksum feature is not supported on %s yet.", type.name));
        return;
    }

    // A device that does not answer is no error to acknowledge: it is news in
    // the panel only.
    uint16_t checksum = 0;
    const wxString news =
        ReadDeviceChecksum(g_selectedDeviceType, checksum) == 0
            ? wxString::Format("Device Checksum: %04x", static_cast<unsigned>(checksum))
            : wxString("Could not calculate Checksum. Ensure that correct device is connected to Port 1.");
    // A brick that stopped answering is let go before the panel shows the
    // connection.
    ReleaseLostNXT();
    g_statusPanel->UpdateStatus(g_hexFileName, g_deviceTypes, g_selectedDeviceType, g_nxtConnected, g_nxtName, news);
}
