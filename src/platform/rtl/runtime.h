// The run-time library's core: program start and end, the exit chain,
// run-time errors, the command line, the one whole-number rule and random
// numbers.
//
// However the program ends (Halt, a run-time error, SIGTERM or SIGHUP at a
// poll point), the exit chain runs exactly once, most recently installed hook
// first; after a run-time error the run-time writes "Runtime error N" and CR
// LF to standard output (to standard error on a PC without a local console);
// then it restores what the host PC took over (the terminal). The exit code
// goes back to the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/shortstr.h"

// Head of the exit chain. A module's start-up remembers the head and puts its
// own hook there; the hook puts the remembered head back before it works.
using ExitHook = void (*)();
extern ExitHook ExitProc;

// What the program ends with, as the exit chain finds it: Halt sets ExitCode,
// RunError ErrorCode as well (0: no run-time error), before the first hook
// runs. The exit code is ErrorCode when it is set, else ExitCode. A hook may
// change both; one that reports the error in its own words clears
// ErrorCode, and no "Runtime error" line follows.
extern int ExitCode;
extern int ErrorCode;
// The host's stop that ends the program, "SIGTERM" or "SIGHUP", set before
// the exit chain runs; empty when the program ends otherwise.
extern const char* HostStopSignal;

// Run-time error numbers of the DOS run-time.
enum RunErrorCode : int {
    ErrFileNotFound = 2,
    ErrPathNotFound = 3,
    ErrTooManyFiles = 4,
    ErrAccessDenied = 5,
    ErrInvalidHandle = 6,
    ErrDiskRead = 100,
    ErrDiskWrite = 101,
    ErrFileNotAssigned = 102,
    ErrFileNotOpen = 103,
    ErrNotOpenForInput = 104,
    ErrNotOpenForOutput = 105,
    ErrInvalidNumber = 106,
    ErrRangeCheck = 201,
};

// Run-time start-up: keeps the command line, makes sure host descriptors 0 to
// 2 exist, installs the host signal handling (SIGTERM and SIGHUP end the
// program with exit code 0 at the machine's next stop point) and powers the
// PC on. Called once, first of all. A PC whose wiring cannot run has said so
// on standard error; MachinePowerOn tells the program, whose to end it is.
void RuntimeStart(int argc, char** argv);

// Ends the program with the given exit code through the exit chain.
[[noreturn]] void Halt(int code);
// Ends the program with a run-time error report and the number as exit code.
[[noreturn]] void RunError(int code);

// The words of the DOS command line: the program's arguments joined into one
// DOS command tail (at most 126 bytes, as DOS keeps it) and split at every
// byte with a code up to 32. There is no quoting.
int ParamCount();
Str255 ParamStr(int index);
// The program's arguments as the host passed them, each whole and uncut
// (blanks included), for the words of a Linux tool that take any text;
// HostArgCount leaves the program's name out, HostArg(0) is that name.
int HostArgCount();
std::string HostArg(int index);

// The whole-number rule: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, with nothing after them; the value
// must fit 32 bits (decimal signed, hexadecimal as a 32-bit pattern).
// Returns 0 on success, otherwise the position (from 1) of the offending
// byte; value is then 0.
int Val(std::string_view text, int32_t& value);

// The run-time's random numbers: a 32-bit linear congruential generator whose
// state is RandSeed; the same RandSeed gives the same numbers again.
extern uint32_t RandSeed;
// Seeds the generator from the time of day and from what tells this process
// apart from others started in the same millisecond.
void Randomize();
// The next random number in 0 .. range-1 (0 when range is 0).
uint16_t Random(uint16_t range);

// Test seam: with the trap on, Halt runs the exit chain and the report as
// usual and then throws ProgramHalted instead of ending the process.
struct ProgramHalted {
    int code;
};
void RuntimeTrapHalt(bool on);
