// upgrade --dry-run: the upgrade rehearsed on the real brick and device up to
// the point where the first line would go out.
#pragma once

#include "cli/commands.h"

// With the type chosen, the file prepared and the NXT connected: searches
// for the device of the type in its bootloader as the upgrade does, and
// reports what the upgrade would send (lines, bytes, the expected time at
// the pace asked for and the USB round trip measured on the brick) without
// sending it. Returns the exit code: 0 when the
// device was found, else as the upgrade's search would end.
int RunDryRun(CliContext& context);
