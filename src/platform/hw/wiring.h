// The wiring of the PC's COM ports: TAVRIX_COMn as a line and the options
// after it (LINE[,OPTION]...), unset meaning the device /dev/ttyS<n-1>.
//
// The kinds of line and the options are a table each (wiring.cpp), which
// the parser, the opening of a line, a sysop's dry run (--check) and the
// usage text (--help) all read. A kind's row says how it is written, how
// its address reads, how it opens, its words and its look for --check, its
// name in --help; an option's row what it stacks on the line (a protocol's
// filter, the caller's terminal) or sets (the UART's base and IRQ), and
// its words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hw/wire.h"

// What a dry run finds behind a line, with nothing opened: Found says in
// words what stands there; where Usable is false a run would have no line,
// and Change says what to change.
struct LineVerdict {
    bool Usable = false;
    std::string Found;
    std::string Change;
};

// Where a port's line comes from: its default device, TAVRIX_COMn, or the
// descriptor a drop file hands over.
enum class LineOrigin : uint8_t { Default, Variable, HandOver };

// One COM port's wiring as read.
struct LineWiring {
    std::string port;             // "COM1", as messages name it
    std::string endpoint;         // the line as written, before the options
    std::string value;            // TAVRIX_COMn as set, options included
    LineOrigin origin = LineOrigin::Default;
    uint32_t options = 0;         // the options given: a bit for each row
    // The UART's base and IRQ: base= and irq=, -1 where not given (the port
    // then has its usual ones).
    int base = -1;
    int irq = -1;
};

// COM n's wiring from TAVRIX_COMn. An option the table does not know, or a
// value it does not take, is named on standard error and ignored.
LineWiring ReadLineWiring(int n);
// The descriptor a BBS hands over in place of the default device: fd:handle,
// speaking telnet when asked.
void HandOverLine(LineWiring& wiring, int32_t handle, bool telnet);

// Why this line cannot be served beside the rest of the machine (stdio
// beside a local console); empty when it can.
std::string LineConflict(const LineWiring& wiring);
// The line opened, its options' filters stacked on it; nullptr when it
// cannot be had (a line on standard error says why).
std::unique_ptr<Wire> OpenLine(const LineWiring& wiring);

// The hand-over as a value would write it ("fd:3,telnet").
std::string LineWritten(const LineWiring& wiring);
// The line and its options in words, for a sysop's dry run.
std::string LineInWords(const LineWiring& wiring);
// What a run would find behind the line; refused: the power-on refused its
// wiring (LineConflict).
LineVerdict LookAtLine(const LineWiring& wiring, bool refused);

// TAVRIX_COMn's lines of the usage text: its syntax, its kinds of line,
// and the options that need words of their own.
std::vector<std::string> LineUsage();
