// Tavrix: a new-files scan door for DOS bulletin-board systems.
#include "door/door.h"
#include "platform/rtl/runtime.h"

int main(int argc, char** argv)
{
    RuntimeStart(argc, argv);
    StartUp();
    DoorRun();
}
