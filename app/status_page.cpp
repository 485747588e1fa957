// Builds the status panel's page.
#include "app/status_page.h"

wxString EscapeHtml(const wxString& text)
{
    wxString escaped;
    escaped.reserve(text.length());
    // A single pass over the source, so the ampersand of an entity just added is not escaped
    // again: a<b gives a&lt;b.
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

wxString BuildStatusPage(const wxString& hexFileName, const DeviceType* deviceTypes,
                         int32_t selectedIndex, uint16_t nxtConnected, const wxString& nxtName,
                         const wxString& message)
{
    wxString page = "<html><body>";

    page += "<b>Firmware Hex File: </b><br>";
    // The literal is wrapped in wxString so that both arms of the conditional share one type.
    page += hexFileName.empty() ? wxString("Open a firmware hex file from Device Menu.")
                                : EscapeHtml(hexFileName);
    page += "<br>";

    page += "<b>Device Type: </b><br>";
    // Handled before the table is touched, since -1 would index ahead of its first row.
    if (selectedIndex == -1) {
        page += "Select device type from Device Menu.";
    } else {
        const DeviceType& row = deviceTypes[selectedIndex];
        page += EscapeHtml(row.name);
        // The precision pads to two lowercase digits, so 0x0A shows as 0a; the braces widen each
        // uint8_t to the unsigned int that %x takes.
        page += wxString::Format(" (i2c Address: %.2x, CheckSum Register: %.2x, Bootloader address: %.2x)",
                                 unsigned{row.i2cAddress}, unsigned{row.checksumRegister},
                                 unsigned{row.bootloaderAddress});
    }
    page += "<br>";

    page += "<b>Connection: </b><br>";
    // The name counts only while connected, so one kept from an earlier connection is not shown
    // beside the prompt.
    if (nxtConnected != 1)
        page += "Connect NXT to USB and power it on (do not connect your device to NXT yet).";
    else if (nxtName.empty())
        page += "Established.";
    else
        page += "Established with: " + EscapeHtml(nxtName);
    page += "<br>";

    // The news line follows the connection's line break directly.
    page += EscapeHtml(message);
    page += "</body></html>";
    return page;
}
