// The door driver: start-up order, the door run, the closing banner.
#include "door/door.h"

#include <string>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "comm/uart.h"
#include "door/config.h"
#include "door/runlog.h"
#include "dosfile/share.h"
#include "platform/dos/dos.h"
#include "platform/rtl/crt.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"
#include "records/run.h"
#include "records/settings.h"
#include "scan/areas.h"
#include "term/output.h"
#include "term/prompts.h"

const char* const DoorTitle = TAVRIX_NAME " - new files since your last scan";
uint8_t LineFormat;   // 8 data bits, no parity, 1 stop bit
uint16_t CommStatus;

namespace {

// The drop file, released again by the configuration step.
TextFile DropFile;

// The drop file put a caller on a line on a port that no driver serves. The
// run goes on and ends at the first byte for the caller; the sysop reads
// why on standard error, the BBS's log, with how each drop-file kind names
// a caller's port.
void TellNoSuchPort(uint8_t Port)
{
    std::string Remote, Local;
    for (size_t I = 0; const DropFileKindRow* Kind = DropFileKindListedAt(I); ++I) {
        if (!Kind->RemotePort) continue;
        Remote += (Remote.empty() ? "" : ", ") + std::string(Kind->Name) + " " + Kind->RemotePort;
        Local += (Local.empty() ? "" : ", ") + std::string(Kind->LocalPort);
    }
    const std::string Com = "COM" + std::to_string(Port);
    const std::string Line = Com + " is no port of this PC: the drop file puts a caller on a line on " + Com +
                             ", and the door serves COM1 to COM8; have the BBS write the caller's port (" + Remote +
                             "), or a local caller as one (" + Local + ")\r\n";
    uint32_t Written = 0;
    DosWrite(DosStdErr, Line.data(), static_cast<uint32_t>(Line.size()), Written);
}

}  // namespace

void ShowClosingBanner()
{
    Str255 line;
    if (CallerInfo.UseAnsi)
        line = "\x1b[1m\x1b[31m" + SystemName + " ";
    else
        line = SystemName + " ";
    SendLine(UseFossil, CallerInfo.LocalMode, true, line);

    if (CallerInfo.UseAnsi) {
        line = "\x1b[1m\x1b[32mpresents \x1b[31m";
        line += DoorTitle;
        line += "\x1b[0m";
        // The name in red, the rest of the title in green.
        Insert("\x1b[32m", line, Pos("Tavrix", line) + 6);
    } else {
        line = "presents ";
        line += DoorTitle;
    }
    SendLine(UseFossil, CallerInfo.LocalMode, true, line);
}

bool FossilSwitchDeactivates()
{
    return FossilSwitch.Last() == 'U';
}

void SetFossilSwitches()
{
    UseFossil = Pos("FOSSIL", FossilSwitch) > 0;
    DeinitFossil = FossilSwitchDeactivates();
}

void StartUp()
{
    InitUart();
    CrtInit();
    AttachStandardHandles();
    InitShare();
    InitDoorIo();
    InitRunLog();
}

void DoorRun()
{
    StopFlag = false;
    ReadConfiguration(DropFile, CallerInfo);
    LineCount = 0;
    if (!CallerInfo.LocalMode) {
        SetFossilSwitches();
        // The door run goes on whatever the opening reports.
        OpenComm(UseFossil, CallerInfo.Port, CallerInfo.PortSpeed, LineFormat, CommStatus);
        // The UART path sets the status; the FOSSIL path leaves UseFossil on.
        if (!UseFossil && CommStatus == UartNoSuchPort) TellNoSuchPort(CallerInfo.Port);
    }
    if (!AskScan())
        Halt(0);
    ScanAllAreas();
    const bool StoppedByCaller = StopFlag;
    ShowClosingBanner();
    // A stop during the scan must not swallow the last prompt.
    StopFlag = false;
    // A whole page: the prompt is shown once more.
    PagerPrompt(PageLines, UseFossil, CallerInfo.LocalMode, true, CallerInfo.UseAnsi, StopFlag);
    ThisRun.Ending = StoppedByCaller ? RunEnd::Stopped : RunEnd::Finished;
    Halt(0);
}
