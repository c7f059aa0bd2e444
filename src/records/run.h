// What the door run showed and how it ended, noted where it happens, for
// the log of runs: a record the door's modules share.
#pragma once

#include <cstdint>

// How the run ended, as the ending points note it. Run-time errors, the
// host's stops and the configuration step's stops need no note: the
// run-time and the configuration step keep what tells them.
enum class RunEnd : uint8_t {
    Unnoted,
    AnsweredNo,    // no at the question
    TimeOut,       // the question's time limit
    Stopped,       // S at a pager prompt, then the last prompt
    Finished,      // through the scan and the last prompt
    CarrierLost,   // the caller's line went, or gave up waiting for room
    SysopClosed,   // F1
};

struct RunRecord {
    RunEnd Ending;
    int32_t AreasWalked;    // areas whose heading and listing the caller got
    int32_t EntriesShown;   // dated listing lines sent, description lines not counted
};

extern RunRecord ThisRun;
