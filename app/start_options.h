// The window program's command line: one option, the pace of its upgrades.
#pragma once

#include <string>

// Reads `--pace standard`, `--pace fast` or the same with "=" from the
// arguments after the program's name; `standardPace` is set for the first.
// Fast is the default. False with a one-line `error` for anything else: an
// unknown argument, a missing value or a value that is neither.
bool ParseStartOptions(int argc, char** argv, bool& standardPace, std::string& error);
