// Tavrix: a new-files scan door for DOS bulletin-board systems.
#include "door/check.h"
#include "door/door.h"
#include "door/scans.h"
#include "door/usage.h"
#include "platform/dos/boot.h"
#include "platform/rtl/runtime.h"

int main(int argc, char** argv)
{
    RuntimeStart(argc, argv);
    // Before the start-up: the terminal is not yet taken over. The dry run
    // tells what a machine wired against itself would do; anything else ends
    // on such a machine before a start-up has touched a terminal or a line.
    AnswerCheck();
    if (!MachinePowerOn()) Halt(0);
    AnswerHelpOrVersion();
    AnswerScans();
    RefuseUnknownOption();
    StartUp();
    DoorRun();
}
