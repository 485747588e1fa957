// Ctrl-C for the commands that search for a device: it only raises
// g_interruptRequested, which the progress display reads as Cancel.
#pragma once

void CatchInterrupts();
