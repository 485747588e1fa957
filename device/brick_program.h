// A program running on the brick, met before a device command's first
// transaction on port 1: it may use the port itself, so its transactions
// would make ours be refused and its replies land in the ring where ours are
// read. The command stops it and says so.
#pragma once

// Asks the brick of g_nxtConnection whether a program runs and, if one does,
// stops it; reports at message level under `function` (a string literal)
// what it stopped, or that it could not. Nothing is said when none runs or
// the brick does not tell.
void StopProgramOnTheBrick(const char* function);
