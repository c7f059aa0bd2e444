// The log of runs: one line for each door run, appended as it ends.
#include "door/runlog.h"

#include <cstdio>

#include "caller/dropfile.h"
#include "door/config.h"
#include "door/reportwords.h"
#include "door/visible.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "records/caller.h"
#include "records/run.h"

namespace {

constexpr const char* LogVariable = "TAVRIX_LOG";

std::string LogName;
ExitHook RunLogExitSave;

std::string_view WithoutBlanks(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
    return Text;
}

// The drop file's node where its kind carries one, else the NODE switch's
// digit (the switch without one names no node).
std::string NodeOfRun()
{
    std::string_view Node = WithoutBlanks(CallerInfo.Node.View());
    if (!Node.empty()) return std::string(Node);
    const ShortString<4>& Extension = CommandSettings.NodeExtension;
    if (Extension.Length() == 2) return std::string(1, Extension[1]);
    return "";
}

// The errors that opening and appending to the log meet, by name; a path
// not found says which part of the sysop's path is missing. Any other by
// its number.
std::string DosErrorText(uint16_t Error)
{
    switch (Error) {
    case DosFileNotFound:
    case DosTooManyFiles:
    case DosAccessDenied: return DosErrorName(Error);
    case DosPathNotFound: return std::string(DosErrorName(Error)) + " (a directory on the way is missing)";
    default: return "DOS error " + std::to_string(Error);
    }
}

// Standard error, as the PC's own tavrix: lines go: Linux text.
void Complain(const std::string& Why)
{
    std::string Line = std::string("tavrix: ") + LogVariable + ": cannot append to " + QuotedVisible(LogName) +
                       ": " + Why + "; this run is not logged\n";
    uint32_t Written = 0;
    DosWrite(DosStdErr, Line.data(), static_cast<uint32_t>(Line.size()), Written);
}

void RunLogExitHook()
{
    ExitProc = RunLogExitSave;
    const std::string Line = RunLogLine() + "\n";
    const uint32_t Size = static_cast<uint32_t>(Line.size());
    uint16_t Handle = 0;
    uint16_t Error = DosOpenAppend(LogName, Handle);
    if (Error) {
        Complain(DosErrorText(Error));
        return;
    }
    // One write: nodes that share the log never split each other's lines.
    uint32_t Written = 0;
    Error = DosAppend(Handle, Line.data(), Size, Written);
    DosClose(Handle);
    if (Error)
        Complain(DosErrorText(Error));
    else if (Written != Size)
        Complain("the disk took " + std::to_string(Written) + " of the line's " + std::to_string(Size) + " bytes");
}

}  // namespace

void InitRunLog()
{
    LogName = DosGetEnv(LogVariable);
    if (LogName.empty()) return;
    RunLogExitSave = ExitProc;
    ExitProc = RunLogExitHook;
}

std::string RunEndingText()
{
    if (ErrorCode) return "runtime-error-" + std::to_string(ErrorCode);
    if (*HostStopSignal) return HostStopSignal;
    switch (ThisRun.Ending) {
    case RunEnd::AnsweredNo: return "no";
    case RunEnd::TimeOut: return "timeout";
    case RunEnd::Stopped: return "stopped";
    case RunEnd::Finished: return "finished";
    case RunEnd::CarrierLost: return "carrier-lost";
    case RunEnd::SysopClosed: return "F1";
    case RunEnd::Unnoted: break;
    }
    // The configuration step's stops, each at the step it came to.
    switch (ConfigReached) {
    case ConfigStep::Search: return "config:no-cfg";
    case ConfigStep::Open: return "config:lock-refused";
    case ConfigStep::DropFile:
        if (DropFileName.Empty()) return "config:no-drop-file";
        if (DropFileRefusedCaller(DropFileName, CallerInfo)) return "config:comm-type";
        return "config:lock-refused";
    case ConfigStep::AreaList: return "config:no-area-list";
    case ConfigStep::Release:
    case ConfigStep::Done: break;
    }
    return "other";
}

std::string RunLogLine()
{
    uint16_t Year = 0, Month = 0, Day = 0, DayOfWeek = 0;
    uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
    DosGetDate(Year, Month, Day, DayOfWeek);
    DosGetTime(Hour, Minute, Second, Hundredths);
    char When[48];
    std::snprintf(When, sizeof When, "%04u-%02u-%02u %02u:%02u:%02u", Year, Month, Day, Hour, Minute, Second);
    return std::string(When) + " node=" + QuotedVisible(NodeOfRun()) + " caller=" + QuotedVisible(CallerInfo.Name.View()) +
           " areas=" + std::to_string(ThisRun.AreasWalked) + " entries=" + std::to_string(ThisRun.EntriesShown) +
           " end=" + RunEndingText() + " exit=" + std::to_string(ErrorCode ? ErrorCode : ExitCode);
}
