// Placeholders for the commands whose real handlers live in firmware/
// (FileOpen) and device/ (CalculateDeviceChecksum). They let the program
// build and its menus run until those commands are in; each is removed when
// its real command lands.
#include "app/my_frame.h"

void MyFrame::FileOpen(wxCommandEvent& WXUNUSED(event)) {}
void MyFrame::CalculateDeviceChecksum(wxCommandEvent& WXUNUSED(event)) {}
