// The PC's display on the host: descriptor 1, where the console's text and
// the screen's direct drawing both appear, in the order they are written.
// A PC without a local console has no display: nothing reaches descriptor 1.
#pragma once

#include <cstddef>

// Where the display's bytes go: an open description of descriptor 1 of the
// display's own, non-blocking, so that a display that takes nothing holds
// the door up only in a poll that a stop signal ends, never in a write that
// the signal would resume. A regular file never holds anything up; where no
// such description can be had (a socket, a terminal the door may not open),
// descriptor 1 itself. -1 without a local console.
int DisplayDescriptor();

// Bytes to the display, resumed after signals and partial writes, waiting
// for room in the machine's loop. Returns 0, or the errno that stopped it;
// done tells how many went out. Without a local console all are taken and
// lost.
int DisplayWrite(const char* bytes, size_t count, size_t& done);

// The machine's part of the reset: the description closed, descriptor 1
// looked at afresh at the next write.
void DisplayReset();
