// The log of runs: with TAVRIX_LOG naming a file, every door run appends
// one line to it as it ends, from the exit chain, whichever way it ends.
#pragma once

#include <string>

// Start-up step, after InitDoorIo: when TAVRIX_LOG names a file, the log's
// hook goes to the head of the exit chain. It runs first at the end, before
// the caller's port is closed, and changes neither the exit code nor what
// the door shows; a log it cannot append to is named once on standard error.
void InitRunLog();

// This run's line as the program's end finds it, without its line end. The
// fields, in this order, separated by one blank:
//   2026-12-22 10:00:05 node="3" caller="JOHN SMITH" areas=2 entries=19 end=finished exit=0
// the local date and time; the node (the drop file's, else the NODE
// switch's digit, else empty) and the caller's name, both in double quotes
// with every byte that could command a terminal written visibly; the areas
// walked and the entries shown; how the run ended; the exit code.
std::string RunLogLine();

// The words of end=: no, timeout, stopped, finished, carrier-lost, F1,
// runtime-error-N, SIGTERM, SIGHUP, config:no-cfg, config:no-drop-file,
// config:no-area-list, config:lock-refused, config:comm-type; other for an
// end that none of these tells.
std::string RunEndingText();
