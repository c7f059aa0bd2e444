// The sysop's dry run: the configuration, the drop file, the areas, the
// caller's line and tavrix.dat as a door run would find them.
//
// The run's own steps do the reading (ReadConfiguration with OpenDropFile
// and its readers, the port table, the last-scan look-up, the area walk's
// line steps and the listing filter), so the report says what a run would
// do. Where one of them ends the program, the check's exit hook shows what
// had been read, the stop and what to change, and the program ends with
// exit code 1 in place of the run's.
//
// Divisions:
//   - report lines
//   - the configuration and the drop file
//   - the areas
//   - the caller's line and tavrix.dat
//   - the exit hook and the run
#include "door/check.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "caller/callerinfo.h"
#include "caller/door32.h"
#include "comm/comm.h"
#include "comm/porttable.h"
#include "door/config.h"
#include "door/door.h"
#include "dosfile/share.h"
#include "platform/dos/dos.h"
#include "platform/hw/comports.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "scan/areas.h"
#include "scan/lastscan.h"
#include "scan/listing.h"
#include "term/output.h"

namespace {

// The run's step that the check is in, for the exit hook.
enum class Stage : uint8_t { Configuration, PortTable, LastScan, AreaList, Done };

Stage Reached;
ExitHook CheckExitSave;
TextFile DropFile;
TextFile AreaList;
TextFile DropFileAgain;
// Whether a run would come to a stop, and whether the first one comes
// before the question.
bool AnyStop;
bool StopBeforeQuestion;
// The file the area walk reads at the moment: the area list or a listing.
std::string Reading;
bool PortFileThere;
bool LastScanThere;
bool RecordFound;
LastScanRecord Record;
uint16_t TodayYear, TodayMonth, TodayDay;

// ---- report lines ----------------------------------------------------------

constexpr size_t TextColumn = 20;

void Say(std::string_view Text) { WriteLn(Output, Text); }

// A label at its indent, the text in its column.
void Item(size_t Indent, std::string_view Label, std::string_view Text)
{
    std::string Line(Indent, ' ');
    Line += Label;
    if (!Text.empty()) {
        Line.resize(Line.size() < TextColumn ? TextColumn : Line.size() + 1, ' ');
        Line += Text;
    }
    Say(Line);
}

std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

std::string Number(long Value) { return std::to_string(Value); }

std::string DateText(uint16_t Year, uint16_t Month, uint16_t Day)
{
    char Text[24];
    std::snprintf(Text, sizeof Text, "%02u/%02u/%04u", Month, Day, Year);
    return Text;
}

std::string ErrorText(int Code)
{
    const char* What = nullptr;
    switch (Code) {
    case ErrFileNotFound: What = "file not found"; break;
    case ErrPathNotFound: What = "path not found"; break;
    case ErrTooManyFiles: What = "too many open files"; break;
    case ErrAccessDenied: What = "access denied"; break;
    case ErrInvalidHandle: What = "invalid handle"; break;
    case ErrDiskRead: What = "short read"; break;
    case ErrDiskWrite: What = "disk write error"; break;
    case ErrFileNotOpen: What = "file not open"; break;
    case ErrNotOpenForInput: What = "file not open for input"; break;
    case ErrInvalidNumber: What = "invalid numeric format"; break;
    case ErrRangeCheck: What = "range check"; break;
    default: break;
    }
    std::string Text = "Runtime error " + Number(Code);
    if (What) Text += std::string(" (") + What + ")";
    return Text;
}

// The host path a DOS name stands for, or why there is none.
std::string HostPath(std::string_view Name)
{
    std::string Path;
    uint16_t Error = DosHostPath(Name, Path);
    if (Error == DosPathNotFound)
        return "none: its drive maps to no host directory (the PC's wiring: tavrix --help), or .. leaves a drive";
    if (Error) return "none: DOS error " + Number(Error);
    return Path;
}

// What stands under a name that a run opens as a file when it is none (a
// run opens only regular files): "FIFO", "directory", "device", "socket";
// "" for a regular file or for nothing there.
std::string NoFileThere(std::string_view Name)
{
    switch (DosEntryOf(Name)) {
    case DosEntry::Directory: return "directory";
    case DosEntry::Fifo: return "FIFO";
    case DosEntry::Device: return "device";
    case DosEntry::Socket: return "socket";
    case DosEntry::None:
    case DosEntry::File: break;
    }
    return "";
}

std::string NotARegularFile(const std::string& Kind) { return "a " + Kind + ", not a regular file"; }

// What to change where a name stands for no file: the thing at its host
// path made a regular file that holds what.
std::string ReplaceWithAFile(const std::string& Kind, std::string_view Name, const std::string& What)
{
    return "replace the " + Kind + " at " + HostPath(Name) + " with " + What + " as a regular file";
}

// A stop a run would come to, what it does there and what to change.
void Stop(size_t Indent, const std::string& What, const std::string& Change)
{
    Item(Indent, "Stop", What);
    Item(Indent, "Change", Change);
    if (!AnyStop) {
        AnyStop = true;
        StopBeforeQuestion = Reached == Stage::Configuration || Reached == Stage::PortTable;
    }
}

// ---- the configuration and the drop file -----------------------------------

std::string SwitchesText()
{
    std::string Text;
    auto Add = [&](const std::string& Part) {
        if (!Text.empty()) Text += "; ";
        Text += Part;
    };
    if (!CommandSettings.DropFileDir.Empty()) Add("drop file in " + CommandSettings.DropFileDir.Std());
    if (MultiNode) {
        std::string Node = "multi-node, share locks";
        if (!CommandSettings.NodeExtension.Empty()) Node += ", node extension " + CommandSettings.NodeExtension.Std();
        Add(Node);
    }
    if (!FossilSwitch.Empty())
        Add(FossilSwitch.Std() + ": the FOSSIL driver" + (FossilSwitchDeactivates() ? ", deactivated at the end" : ""));
    return Text.empty() ? "none" : Text;
}

void ShowConfiguration()
{
    if (ConfigReached == ConfigStep::Search) {
        Item(0, "Configuration", "none found");
        Item(2, "switches", SwitchesText());
        return;
    }
    Item(0, "Configuration", CommandSettings.ConfigPath.View());
    Item(2, "host path", HostPath(CommandSettings.ConfigPath.View()));
    Item(2, "switches", SwitchesText());
    if (ConfigReached < ConfigStep::DropFile) return;
    Item(2, "line 1 drop file", DropFileLine.View());
    if (ConfigReached < ConfigStep::AreaList) return;
    Item(2, "line 2 area list", AreaListLine.View());
    if (ConfigReached < ConfigStep::Release) return;
    Item(2, "line 3 selection", AreaSelection.Empty() ? std::string("(empty: every area)") : AreaSelection.Std());
    Item(2, "line 4 BBS name", SystemName.View());
}

void ShowCaller()
{
    Item(2, "caller", CallerInfo.Name.View());
    Item(2, "security level", Number(CallerInfo.Security));
    Item(2, "minutes left", Number(CallerInfo.MinutesAtStart));
    Item(2, "connection", CallerInfo.LocalMode ? "local: no port is opened"
                                                : "remote on COM" + Number(CallerInfo.Port));
    Item(2, "speed", Number(CallerInfo.PortSpeed) + " bps");
    Item(2, "ANSI", CallerInfo.UseAnsi ? "yes" : "no");
    if (DropFileKindOf(DropFileName) == DropFileKind::Door32) {
        static const char* const Types[] = {"local", "serial", "telnet"};
        std::string Type = Number(CallerInfo.CommType);
        if (CallerInfo.CommType >= 0 && CallerInfo.CommType <= 2)
            Type += std::string(" (") + Types[CallerInfo.CommType] + ")";
        Item(2, "comm type", Type + ", handle " + Number(CallerInfo.CommHandle));
    }
}

void ShowDropFile()
{
    if (ConfigReached < ConfigStep::DropFile) return;
    if (DropFileName.Empty()) {
        std::string Kind = NoFileThere(DropFileTried.View());
        Item(0, "Drop file", DropFileTried.Std() + ": " + (Kind.empty() ? "no such file" : NotARegularFile(Kind)));
        Item(2, "host path", HostPath(DropFileTried.View()));
        return;
    }
    DropFileKind Kind = DropFileKindOf(DropFileName);
    Item(0, "Drop file",
         DropFileName.Std() + ", " + (Kind == DropFileKind::None ? "" : "read as ") + DropFileKindName(Kind));
    Item(2, "host path", HostPath(DropFileName.View()));
    if (ConfigReached > ConfigStep::DropFile && Kind != DropFileKind::None) ShowCaller();
}

// The line of the drop file where its reader stopped (the byte it would
// take next lies in it), and that line's text.
int StoppedAtLine(Str255& Text)
{
    uint32_t At = TextFilePos(DropFile);
    Assign(DropFileAgain, DropFileName.View());
    Reset(DropFileAgain);
    int Line = 0;
    while (!Eof(DropFileAgain)) {
        ReadLn(DropFileAgain, Text);
        ++Line;
        if (TextFilePos(DropFileAgain) > At) break;
    }
    Close(DropFileAgain);
    return Line;
}

// The names the configuration search tries, in its order: the name (the
// last .CFG switch's, else tavrix.cfg) as written, then after each
// directory of PATH.
std::vector<Str255> ConfigCandidates()
{
    Str255 Name = "tavrix.cfg";
    for (int i = 1; i <= ParamCount(); ++i) {
        Str255 Parameter = ParamStr(i);
        UpperCase(Parameter);
        if (Pos("FPATH", Parameter) == 0 && Pos(".CFG", Parameter) > 0) Name = Parameter;
    }
    std::vector<Str255> Candidates = {Name};
    std::string Path = DosGetEnv("PATH");
    size_t Start = 0;
    while (Start <= Path.size()) {
        size_t End = Path.find(';', Start);
        if (End == std::string::npos) End = Path.size();
        if (End > Start) {
            Str255 Candidate = std::string_view(Path).substr(Start, End - Start);
            if (Candidate.Last() != ':' && Candidate.Last() != '\\') Candidate += '\\';
            Candidate += Name;
            Candidates.push_back(Candidate);
        }
        Start = End + 1;
    }
    return Candidates;
}

// Why the configuration step ended the program, and what to change.
void ConfigurationStop(int Error)
{
    const std::string Config = CommandSettings.ConfigPath.Std();
    const std::string Lock = "another node held it locked through ten tries; the door ends with exit code 0";
    const std::string Retry = "try again once the other node has read it";
    switch (ConfigReached) {
    case ConfigStep::Search: {
        std::string Change = "put tavrix.cfg in the current directory or in a directory of PATH, or name an existing "
                             "file with a NAME.CFG switch";
        bool First = true;
        for (const Str255& Candidate : ConfigCandidates()) {
            std::string Kind = NoFileThere(Candidate.View());
            if (Kind.empty()) continue;
            Item(2, "passed over", Candidate.Std() + " (host " + HostPath(Candidate.View()) + "): " + NotARegularFile(Kind));
            if (First) Change = ReplaceWithAFile(Kind, Candidate.View(), "the configuration") + ", or " + Change;
            First = false;
        }
        Stop(0, Quoted(".CFG File not found!") + "; the door ends with exit code 0", Change);
        break;
    }
    case ConfigStep::Open:
        if (Error)
            Stop(0, ErrorText(Error) + " opening " + Config, "let the user the door runs as read " + Config);
        else
            Stop(0, Config + ": " + Lock, Retry);
        break;
    case ConfigStep::DropFile:
        if (DropFileName.Empty()) {
            std::string Change = "line 1 of " + Config + " and the switches give " + DropFileTried.Std() +
                                 ": correct line 1 or the FPATH switch, or have the BBS write the drop file there";
            std::string Kind = NoFileThere(DropFileTried.View());
            if (!Kind.empty())
                Change = ReplaceWithAFile(Kind, DropFileTried.View(), "the drop file") +
                         " (the BBS writes it there for each caller), or correct line 1 of " + Config +
                         " or the FPATH switch";
            else if (DropFileKindOf(DropFileTried) == DropFileKind::CurrUser)
                Change += " (a CURRUSER file is CURRUSER.BBS, or CURRUSER.n with the nNODE switch)";
            Stop(0, Quoted("Door file not found. Check your .CFG file") + "; the door ends with exit code 0", Change);
        } else if (Error == ErrInvalidNumber) {
            Str255 Text;
            int Line = StoppedAtLine(Text);
            Stop(0, ErrorText(Error) + " at line " + Number(Line) + " of " + DropFileName.Std() + ": " +
                        Quoted(Text.View()) + " where the reader takes a whole number",
                 "a whole number there; the BBS writes the drop file for each caller, so see how it writes a " +
                     std::string(DropFileKindName(DropFileKindOf(DropFileName))));
        } else if (Error) {
            Stop(0, ErrorText(Error) + " opening " + DropFileName.Std(), "let the user the door runs as read the drop file");
        } else if (DropFileKindOf(DropFileName) == DropFileKind::Door32 &&
                   !Door32CommTypeServed(CallerInfo.CommType)) {
            Stop(0, Quoted(Door32CommTypeRefusal(CallerInfo.CommType)) + "; the door ends with exit code 0",
                 "0, 1 or 2 on line 1 of " + DropFileName.Std() +
                     "; the BBS writes the drop file for each caller, so have it run the door for local, serial "
                     "or telnet callers only");
        } else {
            Stop(0, DropFileName.Std() + ": " + Lock, Retry);
        }
        break;
    case ConfigStep::AreaList: {
        std::string Kind = NoFileThere(AreaListLine.View());
        std::string Change = "line 2 of " + Config + " names the area list file; " + Quoted(AreaListLine.View()) +
                             " is none (host " + HostPath(AreaListLine.View()) + ")";
        if (!Kind.empty())
            Change = "line 2 of " + Config + " names the area list file; " + Quoted(AreaListLine.View()) + " is " +
                     NotARegularFile(Kind) + ": " + ReplaceWithAFile(Kind, AreaListLine.View(), "the area list");
        Stop(0, Quoted("Check line 2 of .CFG file. Incorrect format!") + "; the door ends with exit code 0", Change);
        break;
    }
    case ConfigStep::Release:
        if (Error == ErrFileNotOpen && DropFileKindOf(DropFileName) == DropFileKind::None)
            Stop(0, ErrorText(Error) + ": the door tells a drop file's kind by its name, and " + DropFileName.Std() +
                        " holds none of CURRUSER, DORINFO1.DEF, DOOR.SYS, DOOR32.SYS",
                 "a drop file of one of these kinds on line 1 of " + Config);
        else
            Stop(0, ErrorText(Error) + " closing " + Config + " or the drop file", "see that both stay readable");
        break;
    case ConfigStep::Done: break;
    }
}

// ---- the areas ---------------------------------------------------------------

// The title of an area that is skipped, from the rest of its line, which
// the walk never reads as fields.
std::string_view TitleOf(const Str255& Rest)
{
    std::string_view Text = Rest.View();
    return Text.substr(0, Text.find(','));
}

std::string SkipReason(AreaVerdict Verdict, const Str255& LevelText, int16_t Level, int32_t Area)
{
    switch (Verdict) {
    case AreaVerdict::BadLevel: return "skipped: its level " + Quoted(LevelText.View()) + " is no whole number";
    case AreaVerdict::AboveCaller:
        return "skipped: its level " + Number(Level) + " is above the caller's " + Number(CallerInfo.Security);
    case AreaVerdict::NotSelected:
        if (Area > MaxAreas) return "skipped: a selection names areas 1 to " + Number(MaxAreas) + " only";
        return "skipped: not in the selection " + Quoted(AreaSelection.View());
    case AreaVerdict::Shown: break;
    }
    return "";
}

// Does the area's drive stand for a host directory?
bool DriveUnmapped(const Str255& Directory)
{
    if (Directory.Length() < 2 || Directory[1] != ':') return false;
    std::string Root = std::string(Directory.View().substr(0, 2)) + "\\";
    std::string Path;
    return DosHostPath(Root, Path) == DosPathNotFound;
}

void ShowArea(int32_t Area, int16_t Level, const Str255& Title, const Str255& Directory)
{
    Item(2, "area " + Number(Area), Title.View());
    Item(4, "level", Number(Level));
    // The directory's host path without the backslash that ends every
    // directory field, unless it is the root alone.
    std::string_view Dir = Directory.View();
    if (Dir.size() > 1 && Dir.back() == '\\' && Dir[Dir.size() - 2] != ':') Dir.remove_suffix(1);
    Item(4, "directory", Directory.Std() + " (host " + HostPath(Dir) + ")");
    Str255 Listing = Directory;
    Listing += ListingFileName;
    const std::string Where = "area " + Number(Area) + " of " + AreaListName.Std();

    // A run opens the listing just so; the error it would stop on is the
    // one this open reports.
    uint16_t Handle = 0;
    uint16_t Error = DosOpen(Listing.View(), DosOpenRead, Handle);
    if (Error == DosOk) {
        DosClose(Handle);
        Reading = Listing.Std();
        ListingCount Count = CountNewFiles(Listing, Record);
        Reading = AreaListName.Std();
        Item(4, ListingFileName,
             HostPath(Listing.View()) + ": " + Number(Count.Entries) + " entries, " + Number(Count.NewEntries) +
                 " new for this caller (" + Number(Count.LinesShown) + " lines shown)");
        return;
    }
    const std::string Stopped = ErrorText(Error) + " at " + Where + "; the scan ends there";
    std::string Kind = Error == DosPathNotFound ? "" : NoFileThere(Listing.View());
    if (!Kind.empty()) {
        Item(4, ListingFileName, HostPath(Listing.View()) + ": " + NotARegularFile(Kind));
        Stop(4, Stopped, ReplaceWithAFile(Kind, Listing.View(), "the area's listing") + " (an empty one lists nothing)");
    } else if (Error == DosPathNotFound) {
        Item(4, ListingFileName, "none: no such directory");
        std::string Change = "create the directory, or correct the fourth field of " + Where;
        if (DriveUnmapped(Directory))
            Change = "map the drive " + Directory.Std().substr(0, 2) +
                     " to the host directory that holds the areas (the PC's wiring: tavrix --help)";
        Stop(4, Stopped, Change);
    } else if (Error == DosFileNotFound) {
        Item(4, ListingFileName, "none: the directory holds no files.BBS");
        Stop(4, Stopped,
             "put the area's files.BBS there (an empty one lists nothing), or correct the fourth field of " + Where);
    } else {
        Item(4, ListingFileName, "cannot be read");
        Stop(4, Stopped, "let the user the door runs as read " + HostPath(Listing.View()));
    }
}

void ShowAreas()
{
    bool AreaSelected[MaxAreas + 1];
    BuildAreaSelection(AreaSelection, AreaSelected);
    bool SelectAll = AreaSelection.Empty();
    Item(0, "Areas", AreaListName.Std() + " (host " + HostPath(AreaListName.View()) + ")");

    Reading = AreaListName.Std();
    Assign(AreaList, AreaListName.View());
    Reset(AreaList);
    int32_t Area = 1;
    while (!Eof(AreaList)) {
        Str255 LevelText;
        if (!ReadAreaLevel(AreaList, LevelText)) {
            Item(2, "area " + Number(Area), "the file ends inside its line: the walk ends");
            break;
        }
        int16_t Level = 0;
        AreaVerdict Verdict = AreaVerdictFor(LevelText, CallerInfo.Security, AreaSelected, Area, SelectAll, Level);
        if (Verdict != AreaVerdict::Shown) {
            Str255 Rest;
            ReadLn(AreaList, Rest);
            Item(2, "area " + Number(Area), TitleOf(Rest));
            Item(4, SkipReason(Verdict, LevelText, Level, Area), "");
            ++Area;
            continue;
        }
        Str255 Title;
        if (!ReadAreaTitle(AreaList, Title)) {
            Item(2, "area " + Number(Area), "the file ends inside its title: the walk ends");
            break;
        }
        ShowArea(Area, Level, Title, ReadAreaDirectory(AreaList));
        ++Area;
    }
    Close(AreaList);
}

// ---- the caller's line and tavrix.dat ----------------------------------------

void ReadPortTable()
{
    PortFileThere = false;
    if (CallerInfo.LocalMode || UseFossil) return;
    PortFileThere = LoadPortTable();
}

void ShowPort()
{
    if (CallerInfo.LocalMode) {
        Item(0, "COM port", "none: a local caller's run opens no port");
        return;
    }
    int Port = CallerInfo.Port;
    std::string How = UseFossil ? "through the FOSSIL driver, or the door's UART driver when none answers"
                                : "through the door's UART driver";
    Item(0, "COM port", "COM" + Number(Port) + " at " + Number(CallerInfo.PortSpeed) + " bps, " + How);
    bool First = true;
    for (const std::string& Line : ComPortWiring(Port)) {
        Item(2, First ? "wiring" : "", Line);
        First = false;
    }
    if (First) Item(2, "wiring", "none: COM" + Number(Port) + " is no port of the PC");
    if (!UseFossil && Port >= 1 && Port <= 8) {
        char Table[80];
        std::snprintf(Table, sizeof Table, "0x%X, IRQ %u, vector 0x%02X",
                      static_cast<unsigned>(static_cast<uint16_t>(PortBase[Port])), PortIrq[Port], PortVector[Port]);
        std::string Kind = PortFileThere ? "" : NoFileThere(PortFileName);
        if (!Kind.empty()) {
            // A run passes over a port.dat it cannot open and keeps the
            // built-in table: no stop, though hardly what the sysop meant.
            Item(2, "port table", std::string(Table) + " (built in: port.dat is " + NotARegularFile(Kind) +
                                      ", which a run passes over)");
            Item(2, "Change", ReplaceWithAFile(Kind, PortFileName, "eight records of six bytes") + ", or remove it");
            return;
        }
        Item(2, "port table", std::string(Table) + (PortFileThere ? " (with port.dat)" : " (built in: no port.dat)"));
    }
}

void ReadLastScan()
{
    uint16_t DayOfWeek = 0;
    DosGetDate(TodayYear, TodayMonth, TodayDay, DayOfWeek);
    Record = PeekLastScan(CallerInfo.Name, TodayYear, TodayMonth, TodayDay, LastScanThere, RecordFound);
}

void ShowLastScan()
{
    const std::string Host = HostPath(LastScanFileName);
    if (!LastScanThere) {
        // A run creates the file at its scan; what stands under the name and
        // is no regular file makes the creation fail.
        std::string Kind = NoFileThere(LastScanFileName);
        if (!Kind.empty()) {
            Item(0, LastScanFileName, Host + ": " + NotARegularFile(Kind));
            Stop(2, ErrorText(ErrAccessDenied) + " at the scan, which creates tavrix.dat",
                 "remove or rename the " + Kind + " at " + Host + "; the scan then creates tavrix.dat");
            return;
        }
        uint16_t Handle = 0;
        uint16_t Error = DosOpen(LastScanFileName, DosOpenRead, Handle);
        if (Error == DosOk) DosClose(Handle);
        if (Error != DosFileNotFound) {
            Item(0, LastScanFileName, Host + ": not a file");
            Stop(2, ErrorText(Error) + " at the scan, which creates tavrix.dat",
                 "remove or rename what stands at " + Host);
            return;
        }
        Item(0, LastScanFileName, Host + ": not there yet; the scan creates it");
    } else {
        Item(0, LastScanFileName, Host);
    }
    std::string From = DateText(Record.Year, Record.Month, Record.Day);
    if (RecordFound)
        Item(2, "caller's record", "last scan " + From + ": entries dated from then on are new");
    else
        Item(2, "caller's record", "none yet: a year back, entries dated from " + From + " on are new");
    std::string Written = DateText(TodayYear, TodayMonth, TodayDay);
    Item(2, "the scan writes", Written + (RecordFound ? " into this record" : " in a new record at the end"));
}

// ---- the exit hook and the run -------------------------------------------------

void ShowResult()
{
    if (!AnyStop)
        Item(0, "Result", "a door run here gets to the question and through the scan");
    else if (StopBeforeQuestion)
        Item(0, "Result", "a door run here stops before the question");
    else
        Item(0, "Result", "a door run here gets to the question, and on a yes stops in the scan");
}

// A step of the run ended the program: what it had read, the stop, and
// exit code 1 in place of the run's.
void CheckExitHook()
{
    ExitProc = CheckExitSave;
    if (Reached == Stage::Done) return;
    int Error = ErrorCode;
    switch (Reached) {
    case Stage::Configuration:
        ShowConfiguration();
        ShowDropFile();
        ConfigurationStop(Error);
        break;
    case Stage::PortTable:
        Stop(0, ErrorText(Error) + " reading " + std::string(PortFileName) + " as the port is opened",
             "eight records of six bytes in port.dat, one for each COM port, or no port.dat at all");
        break;
    case Stage::LastScan:
        Stop(0, ErrorText(Error) + " reading " + std::string(LastScanFileName) + " at the scan",
             Error == ErrDiskRead ? "a tavrix.dat of whole 67-byte records: restore it from a backup"
                                  : "let the user the door runs as read and write " + HostPath(LastScanFileName));
        break;
    case Stage::AreaList:
        Stop(2, ErrorText(Error) + " reading " + Reading + "; the scan ends there",
             "let the user the door runs as read " + HostPath(Reading));
        break;
    case Stage::Done: break;
    }
    ShowResult();
    ErrorCode = 0;
    ExitCode = 1;
}

}  // namespace

void AnswerCheck()
{
    if (ParamCount() < 1 || ParamStr(1) != "--check") return;
    // What the door run's start-up does short of taking the console over
    // and hooking the caller's port.
    AttachStandardHandles();
    InitShare();
    CallerInfo.LocalMode = true;
    CheckExitSave = ExitProc;
    ExitProc = CheckExitHook;
    Say("Tavrix --check: what a door run here would read; no port is opened, nothing is written");

    Reached = Stage::Configuration;
    ReadConfiguration(DropFile, CallerInfo);
    ShowConfiguration();
    ShowDropFile();
    if (!CallerInfo.LocalMode) SetFossilSwitches();

    Reached = Stage::PortTable;
    ReadPortTable();
    Reached = Stage::LastScan;
    ReadLastScan();
    Reached = Stage::AreaList;
    ShowAreas();
    ShowPort();
    ShowLastScan();
    ShowResult();
    Reached = Stage::Done;
    Halt(AnyStop ? 1 : 0);
}
