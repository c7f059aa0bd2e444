// The local console, DOS's standard output device: host descriptor 1 behind
// a buffer, and on a terminal the ANSI.SYS filter in front of it.
//
// Bytes wait in the buffer only until the next flush point: before the door
// waits for a key or polls with a time-out, before the status line is drawn,
// before any pause or lock wait, before a run-time error report, at every
// end, and when the buffer fills. On a pipe or a file they pass unchanged.
//
// A PC without a local console has the NUL device here: nothing reaches
// descriptor 1, and the text of what is written before the door first uses
// a COM port goes to standard error instead, without escape sequences and
// bells, which no log acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Takes the bytes of one write to handle 1. Returns 0, or the errno of a
// failed write of the buffer (that write's bytes or an earlier flush's).
int ConsoleWrite(const char* bytes, uint32_t count);

// Test seam: what the door writes to handle 1 goes here instead (nullptr
// gives the console back).
void ConsoleCapture(std::string* sink);

// The machine's part of the reset: no capture, nothing held, descriptor 1
// looked at afresh at the next write.
void ConsoleReset();
