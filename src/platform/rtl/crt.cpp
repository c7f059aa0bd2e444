// The text-screen and keyboard library's start-up and its millisecond pause.
#include "platform/rtl/crt.h"

#include "platform/dos/dos.h"
#include "platform/hw/keyboard.h"
#include "platform/rtl/textfile.h"

// As the PC library starts: keyboard and screen taken over, then the
// standard streams bound to them (the door binds them back to DOS next).
void CrtInit()
{
    KeyboardInit();
    VideoInit();
    AssignCrt(Input);
    Reset(Input);
    AssignCrt(Output);
    Rewrite(Output);
}

void Delay(uint32_t milliseconds)
{
    DosDelay(milliseconds);
}
