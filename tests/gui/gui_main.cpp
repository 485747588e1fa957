// Entry of the GUI test binary: the real program's start-up inside the
// toolkit, then the tests (see RunGuiTestProgram).
#include "tests/gui/gui_harness.h"

int main(int argc, char** argv)
{
    return RunGuiTestProgram(argc, argv);
}
