// Stopping a program that runs on the brick before a device command.
#include "device/brick_program.h"

#include "app/eight_bit_text.h"
#include "app/log_in.h"
#include "app/state.h"
#include "nxt/direct_commands.h"
#include "nxt/nxt_connection.h"

void StopProgramOnTheBrick(const char* function)
{
    const ProgramOnBrick program = GetCurrentProgramName(g_nxtConnection);
    if (!program.running)
        return;
    // The name is the brick's, outside text: an argument, never a format.
    const wxString name = FromEightBitText(program.name);
    if (StopProgram(g_nxtConnection))
        LogMessageIn(function, "Stopped the program " + name + " running on the NXT.");
    else
        LogMessageIn(function, "Could not stop the program " + name + " running on the NXT.");
}
