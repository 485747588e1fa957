// The command-line program as a function, for its main() and for test
// launchers that set up a simulated brick first.
#pragma once

int RunCommandLine(int argc, char** argv);
