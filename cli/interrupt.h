// Ctrl-C, SIGTERM and SIGHUP for the commands that search for a device: a
// handler only records the signal in g_interruptRequested. The progress
// display reads it as the dialog's Cancel during the search; once the
// transfer has started it is deferred until the upgrade is finished and
// verified, since a half-written device is worse than a finished one.
#pragma once

void CatchInterrupts();

// The exit code of a search that a signal cancelled: 128 + its number, as a
// shell reports a program that the signal ended (130 for Ctrl-C).
int InterruptedExitCode();

// The recorded signal's name for messages: "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP".
const char* InterruptName();
