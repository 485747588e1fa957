// The exit codes of the command-line program, as its --help documents them.
#pragma once

constexpr int kExitSuccess = 0;
constexpr int kExitCannotStart = 1;       // the toolkit could not be initialised
constexpr int kExitBadInput = 2;          // options, device type, config or firmware file
constexpr int kExitNoNxt = 3;             // no NXT found, or refused (firmware, battery)
constexpr int kExitNotDetected = 4;       // no device answered the search
constexpr int kExitTransferFailed = 5;    // device not responding, or too many resends
constexpr int kExitChecksumProblem = 6;   // device checksum unexpected or unreadable
constexpr int kExitOutputNotWritten = 7;  // diagnose --out: the report or trace not written whole
// A signal during the device search ends it with 128 + its number; see
// InterruptedExitCode.
