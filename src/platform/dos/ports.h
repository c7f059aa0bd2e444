// The PC as a DOS program's own device driver programs it, what a DOS C
// compiler's dos.h offers for it: a port read and written, interrupts
// switched off and on, the vector table, a software interrupt, and the halt
// that waits for the next interrupt.
//
//   inportb, outportb, outport          IN and OUT of a byte, OUT of a word
//   DisableInterrupts, EnableInterrupts CLI and STI
//   GetIntVec, SetIntVec                the vectors (INT 21h functions 35h, 25h)
//   Intr                                INT n with a register block
//   WaitForInterrupt                    HLT with interrupts on
//   Registers, InterruptHandler         the register block, a handler on a vector
#pragma once

#include "platform/hw/cpu.h"
