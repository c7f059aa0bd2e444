// The door driver: start-up order, the door run, the closing banner.
#include "door/door.h"

#include "comm/comm.h"
#include "comm/uart.h"
#include "door/config.h"
#include "door/runlog.h"
#include "dosfile/share.h"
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
