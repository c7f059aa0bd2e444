// The door's usage and version, asked for by the first word, and the
// refusal of a first word that is no option of the door's.
#include "door/usage.h"

#include <string>
#include <string_view>

#include "caller/dropfile.h"
#include "door/door.h"
#include "door/scans.h"
#include "door/visible.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "term/output.h"

const char* const DoorVersion = TAVRIX_NAME " (" TAVRIX_VERSION ")";

namespace {

// The first words that ask the door something rather than run it.
constexpr std::string_view Options[] = {"--help", "--version", "--check", "--scans"};

// The usage up to its --scans line (ScansUsage).
constexpr const char* Usage[] = {
    "",
    "Usage: tavrix [FPATHdir] [name.CFG] [FOSSIL | FOSSILU] [NODE | nNODE]",
    "       tavrix --check [switches]",
};

// From the line after --scans's to the NODE switch's first line.
constexpr const char* Switches[] = {
    "       tavrix --help | --version",
    "",
    "--check reads what a door run with these switches would read and reports",
    "it: the configuration, the drop file's caller, each area and its listing,",
    "the COM port's wiring and tavrix.dat, and every stop a run would come to",
    "with what to change. No port is opened and nothing is written.",
    "",
    "--scans lists each caller's last scan in the current directory's",
    "tavrix.dat; with a caller's name (one word, or quoted) and a date it sets",
    "that caller's date, the name upper-cased as the door stores it, a caller",
    "not in the file added as a scan adds one. Any other first word that",
    "begins with -- is refused.",
    "",
    "Switches, in any case; a word that holds a switch counts, other words are",
    "ignored:",
    "  FPATHdir     the drop file's directory, e.g. FPATHC:\\BBS\\NODE1",
    "  name.CFG     this configuration file instead of tavrix.cfg",
    "  FOSSIL       the caller's line through the FOSSIL driver; FOSSILU also",
    "               deactivates the FOSSIL port at the end",
    "  NODE, nNODE  multi-node system: the configuration and drop files are",
};

// The files up to the drop file's entry.
constexpr const char* ConfigurationFile[] = {
    "",
    "Files:",
    "  tavrix.cfg   in the current directory or along PATH; four lines: the drop",
    "               file, the area list, the areas to scan, the BBS's name",
};

// The files after the drop file's entry.
constexpr const char* Files[] = {
    "  area list    one area a line: number,level,title,directory",
    "  files.BBS    each area's listing, entries dated mm/dd/yy or mm/dd/yyyy",
    "  port.dat     the COM port table for other serial cards (optional)",
    "  tavrix.dat   each caller's last scan, in the current directory (written)",
    "",
    "The log of runs:",
    "  TAVRIX_LOG=FILE        each door run appends one line to FILE as it ends:",
    "      date, time, node, caller, areas, entries, how it ended, exit code;",
    "      unset, nothing is logged",
    "",
};

constexpr const char* ExitCodes[] = {
    "",
    "Exit status: 0 for every orderly end, the configuration messages included;",
    "N after \"Runtime error N\": 2 file not found, 3 path not found, 5 access",
    "denied, 100 short read, 103 file not open, 106 bad number, 201 range error.",
    "--check: 0 when a run would get through its scan, 1 when it would stop.",
    "--scans: 0 when done, 1 when tavrix.dat is refused or cannot be read or",
    "written. 2 for an unknown option or a --scans word that does not fit.",
};

constexpr std::string_view DropFileLabel = "  drop file    ";
constexpr std::string_view SwitchIndent = "               ";
constexpr size_t UsageWidth = 79;

// Standard output is the DOS handle the run-time reports a failed write on;
// standard error is written to as the PC's own lines are.
void UsageLine(bool ToStandardError, std::string_view Text)
{
    std::string Line(Text);
    Line += '\n';
    if (!ToStandardError) {
        Write(Output, Line);
        return;
    }
    uint32_t Written = 0;
    DosWrite(DosStdErr, Line.data(), static_cast<uint32_t>(Line.size()), Written);
}

// The first words of the door's own, as a list: "--help, --version, ...".
std::string OptionList()
{
    std::string Text;
    for (std::string_view Option : Options) Text += (Text.empty() ? "" : ", ") + std::string(Option);
    return Text;
}

// The NODE switch's last line: the drop files whose names take its digit,
// those of the kinds with no extension of their own (CURRUSER.n).
std::string NodeSwitchFiles()
{
    std::string Names;
    for (const DropFileKindRow& Kind : DropFileKinds())
        if (!Kind.OwnExtension) Names += (Names.empty() ? "" : " or ") + std::string(Kind.Name) + ".n";
    return std::string(SwitchIndent) + "share-locked while read; the digit n names " + Names;
}

// The drop-file kinds as their table lists them, each by the name the
// configuration's line 1 gives it, wrapped as the other entries are.
void DropFileEntry(bool ToStandardError)
{
    std::string Line(DropFileLabel);
    for (size_t I = 0; const DropFileKindRow* Kind = DropFileKindListedAt(I); ++I) {
        std::string Name = Kind->Name;
        if (!Kind->OwnExtension) Name += SingleNodeExtension + (" (" + std::string(Kind->Name) + ".n)");
        const bool Last = DropFileKindListedAt(I + 1) == nullptr;
        const std::string Joint = I == 0 ? "" : Last ? " or " : ", ";
        if (Line.size() + Joint.size() + Name.size() > UsageWidth) {
            UsageLine(ToStandardError, Line + (Last ? "" : ","));
            Line = std::string(DropFileLabel.size(), ' ') + (Last ? "or " : "");
        } else {
            Line += Joint;
        }
        Line += Name;
    }
    UsageLine(ToStandardError, Line);
}

}  // namespace

void ShowUsage(bool ToStandardError)
{
    UsageLine(ToStandardError, DoorVersion);
    UsageLine(ToStandardError, "A new-files scan door for DOS bulletin-board systems.");
    for (const char* line : Usage) UsageLine(ToStandardError, line);
    UsageLine(ToStandardError, std::string("       ") + ScansUsage);
    for (const char* line : Switches) UsageLine(ToStandardError, line);
    UsageLine(ToStandardError, NodeSwitchFiles());
    for (const char* line : ConfigurationFile) UsageLine(ToStandardError, line);
    DropFileEntry(ToStandardError);
    for (const char* line : Files) UsageLine(ToStandardError, line);
    for (const char* line : MachineWiring()) UsageLine(ToStandardError, line);
    for (const char* line : ExitCodes) UsageLine(ToStandardError, line);
}

void AnswerHelpOrVersion()
{
    if (ParamCount() < 1) return;
    Str255 word = ParamStr(1);
    if (word != "--help" && word != "--version") return;
    AttachStandardHandles();
    if (word == "--help")
        ShowUsage(false);
    else
        UsageLine(false, DoorVersion);
    Halt(0);
}

void RefuseUnknownOption()
{
    if (ParamCount() < 1) return;
    Str255 word = ParamStr(1);
    if (word.View().substr(0, 2) != "--") return;
    for (std::string_view option : Options)
        if (word.View() == option) return;
    UsageLine(true, "tavrix: " + QuotedVisible(word.View()) + " is no option of the door's (" + OptionList() +
                    "); DOS switches never begin with --");
    ShowUsage(true);
    Halt(2);
}
