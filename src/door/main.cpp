// Tavrix: a new-files scan door for DOS bulletin-board systems.
#include "door/check.h"
#include "door/door.h"
#include "door/scans.h"
#include "door/usage.h"
#include "platform/rtl/runtime.h"

int main(int argc, char** argv)
{
    RuntimeStart(argc, argv);
    // Before the start-up: the terminal is not yet taken over.
    AnswerHelpOrVersion();
    AnswerCheck();
    AnswerScans();
    RefuseUnknownOption();
    StartUp();
    DoorRun();
}
