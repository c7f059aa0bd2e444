// The door's usage and version, asked for by the first word.
#include "door/usage.h"

#include "door/door.h"
#include "platform/dos/boot.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "term/output.h"

const char* const DoorVersion = TAVRIX_NAME " (" TAVRIX_VERSION ")";

namespace {

constexpr const char* Switches[] = {
    "",
    "Usage: tavrix [FPATHdir] [name.CFG] [FOSSIL | FOSSILU] [NODE | nNODE]",
    "       tavrix --check [switches]",
    "       tavrix --help | --version",
    "",
    "--check reads what a door run with these switches would read and reports",
    "it: the configuration, the drop file's caller, each area and its listing,",
    "the COM port's wiring and tavrix.dat, and every stop a run would come to",
    "with what to change. No port is opened and nothing is written.",
    "",
    "Switches, in any case; a word that holds a switch counts, other words are",
    "ignored:",
    "  FPATHdir     the drop file's directory, e.g. FPATHC:\\BBS\\NODE1",
    "  name.CFG     this configuration file instead of tavrix.cfg",
    "  FOSSIL       the caller's line through the FOSSIL driver; FOSSILU also",
    "               deactivates the FOSSIL port at the end",
    "  NODE, nNODE  multi-node system: the configuration and drop files are",
    "               share-locked while read; the digit n names CURRUSER.n",
    "",
    "Files:",
    "  tavrix.cfg   in the current directory or along PATH; four lines: the drop",
    "               file, the area list, the areas to scan, the BBS's name",
    "  drop file    DORINFO1.DEF, DOOR.SYS, DOOR32.SYS or CURRUSER.BBS (CURRUSER.n)",
    "  area list    one area a line: number,level,title,directory",
    "  files.BBS    each area's listing, entries dated mm/dd/yy or mm/dd/yyyy",
    "  port.dat     the COM port table for other serial cards (optional)",
    "  tavrix.dat   each caller's last scan, in the current directory (written)",
    "",
};

constexpr const char* ExitCodes[] = {
    "",
    "Exit status: 0 for every orderly end, the configuration messages included;",
    "N after \"Runtime error N\": 2 file not found, 3 path not found, 5 access",
    "denied, 100 short read, 103 file not open, 106 bad number, 201 range error.",
    "--check: 0 when a run would get through its scan, 1 when it would stop.",
};

}  // namespace

void ShowUsage()
{
    WriteLn(Output, DoorVersion);
    WriteLn(Output, "A new-files scan door for DOS bulletin-board systems.");
    for (const char* line : Switches) WriteLn(Output, line);
    for (const char* line : MachineWiring()) WriteLn(Output, line);
    for (const char* line : ExitCodes) WriteLn(Output, line);
}

void AnswerHelpOrVersion()
{
    if (ParamCount() < 1) return;
    Str255 word = ParamStr(1);
    if (word != "--help" && word != "--version") return;
    AttachStandardHandles();
    if (word == "--help")
        ShowUsage();
    else
        WriteLn(Output, DoorVersion);
    Halt(0);
}
