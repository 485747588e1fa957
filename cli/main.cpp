// quellbrook-upgrader-cli: the firmware upgrader for scripts and batches.
#include "cli/run.h"

int main(int argc, char** argv)
{
    return RunCommandLine(argc, argv);
}
