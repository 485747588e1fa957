// The files a run writes, kept apart from the files it reads and from each
// other: an upgrade log that is the firmware file would append its lines to
// the firmware, a report written over zandrel.cfg would replace the device
// types. Every output a command opens is checked here first, before the NXT
// is spoken to.
#pragma once

#include "cli/commands.h"

#include <string>
#include <vector>

// A file by the name it was given and what it is to the run, for the
// message: "the upgrade log", "the firmware file".
struct RunFile {
    std::string path;
    std::string role;
};

// Whether two names lead to the same file: the same device and inode,
// through symlinks. A name of no existing file is the same as another only
// when both lead to one place in one folder.
bool SameFile(const std::string& first, const std::string& second);

// Checks `outputs` against the files the run reads (the device-type file,
// the firmware file of prepare and upgrade, the scenario NXT_SIMULATOR
// names), against each other, and against the files the driver writes
// (NXT_TRACE unless `traceReplaced`, NXT_SIM_MEMORY). False, with the
// reason said on the terminal, when one is the same file as another.
bool OutputsAreSeparate(CliContext& context, const std::vector<RunFile>& outputs, bool traceReplaced = false);
