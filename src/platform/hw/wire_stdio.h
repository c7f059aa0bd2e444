// A COM port wired to the door's own descriptors 0 (in) and 1 (out): a stdio
// door, whose caller the BBS put on its standard input and output.
#pragma once

#include <memory>

#include "platform/hw/wire_fd.h"

// The line as the BBS gave it (a pseudo-terminal, a serial port, a pipe pair
// or a socket); a terminal there is in raw mode for the door's run. At the
// end both descriptors are put back as found and stay open.
std::unique_ptr<FdWire> OpenStdioWire();
