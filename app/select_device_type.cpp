// The Select Device Type command: the user picks a row of the device-type
// table, which fixes the bootloader's expected id and its I2C address.
#include "app/my_frame.h"

#include "app/log_in.h"
#include "app/my_label.h"
#include "app/state.h"

#include <wx/arrstr.h>
#include <wx/choicdlg.h>

void MyFrame::SelectDeviceType(wxCommandEvent& WXUNUSED(event))
{
    // Entry k of the list is row k of the table; the list ends where the
    // table's names do.
    wxArrayString choices;
    for (int row = 0; row < kDeviceTypeRows && !g_deviceTypes[row].name.empty(); ++row)
        choices.Add(g_deviceTypes[row].name);

    wxSingleChoiceDialog dialog(this, "Select a device type you plan to upgrade", "Please select Device Type",
                                choices);
    // Always the first entry, not the one chosen before.
    if (!choices.empty())
        dialog.SetSelection(0);

    if (dialog.ShowModal() != wxID_OK)
        return;

    // The index, not the selected string: the string is only filled in by
    // the dialog's own OK button, not by a double click or a test's answer.
    // Only an empty list ends with OK and nothing selected: there is no row
    // to copy, so no type is chosen.
    const int k = dialog.GetSelection();
    ChooseDeviceType(k < 0 || k >= static_cast<int>(choices.size()) ? -1 : k);
    RefreshStatusPanel();
    // A typo in the start bytes is read by the field rules all the same; the
    // user is told before any device is upgraded with them.
    if (g_selectedDeviceType >= 0) {
        const wxString warning = StartBytesWarning(g_deviceTypes[g_selectedDeviceType]);
        if (!warning.empty())
            LogMessageIn("MyFrame::SelectDeviceType", warning);
    }
}
