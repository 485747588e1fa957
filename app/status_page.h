// The text of the status panel's page, built from the six values it shows.
// Kept free of windows so that it can be checked without a display.
#pragma once

#include "app/device_types.h"

#include <wx/string.h>

#include <cstdint>

// The whole HTML page: the firmware file, the device type at selectedIndex
// (-1 for none; any other value must be a row before the end marker), the
// connection (established only when nxtConnected is 1) and the message.
// The file name, type name, NXT name and message are escaped, so they show
// exactly as they are.
wxString BuildStatusPage(const wxString& hexFileName, const DeviceType* deviceTypes,
                         int32_t selectedIndex, uint16_t nxtConnected, const wxString& nxtName,
                         const wxString& message);

// The text with &, <, > and " written as HTML entities.
wxString EscapeHtml(const wxString& text);
