// The host's local time as a test gives it: the local-time row of the
// machine's host-call table answered by a function of the test's, so that
// DOS's date and time are the test's. The machine's reset gives the host's
// own back.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/hostcall.h"

namespace testsupport {

struct LocalTime {
    uint16_t year, month, day, hour, minute, second;
};
using LocalTimeFn = LocalTime (*)();

inline LocalTimeFn LocalTimeSource = nullptr;

inline void AnswerLocalTime(struct tm& now, long& nanoseconds)
{
    const LocalTime t = LocalTimeSource();
    now = {};
    now.tm_year = t.year - 1900;
    now.tm_mon = t.month - 1;
    now.tm_mday = t.day;
    now.tm_hour = t.hour;
    now.tm_min = t.minute;
    now.tm_sec = t.second;
    nanoseconds = 0;
}

// fn gives the local time from now on; nullptr gives the host's back.
inline void SetLocalTime(LocalTimeFn fn)
{
    LocalTimeSource = fn;
    HostCalls.localTime = fn ? AnswerLocalTime : HostOwnCalls.localTime;
}

}  // namespace testsupport
