// The About command's information record, kept apart from the box that
// shows it so that what the box says can be checked.
#pragma once

#include <wx/aboutdlg.h>

// Name, version, description, copyright and web site of the program.
wxAboutDialogInfo BuildAboutInfo();
