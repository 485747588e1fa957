// A display of the test process's own: an Xvfb server that only its windows
// use, so that GUI test processes run side by side without sharing the
// keyboard focus.
#pragma once

// Starts Xvfb on a free display number and points DISPLAY at it. The server
// ends with this process, however the process ends. Returns false, having
// said why on standard error, when no server could be started.
bool StartOwnDisplay();
