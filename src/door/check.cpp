// The sysop's dry run: the configuration, the drop file, the areas, the
// caller's line and tavrix.dat as a door run would find them, and what a
// Linux editor left in the files.
//
// The run's own steps do the reading (ReadConfiguration with OpenDropFile
// and its readers, the port table, the last-scan look-up, the area walk's
// line steps and the listing filter), so the report says what a run would
// do. Where one of them ends the program, the check's exit hook shows what
// had been read, the stop and what to change, and the program ends with
// exit code 1 in place of the run's.
//
// The report is Linux text, its lines ending in LF; what it quotes from the
// files is shown with every control byte and escape visible.
//
// Divisions:
//   - report lines
//   - files written on Linux
//   - the configuration and the drop file
//   - the areas
//   - the caller's line and tavrix.dat
//   - the exit hook and the run
#include "door/check.h"

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "caller/door32.h"
#include "caller/dropfile.h"
#include "comm/comm.h"
#include "comm/porttable.h"
#include "comm/uart.h"
#include "door/config.h"
#include "door/door.h"
#include "door/reportwords.h"
#include "door/textlook.h"
#include "door/visible.h"
#include "dosfile/share.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"
#include "records/settings.h"
#include "records/text.h"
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
TextFile ListingAgain;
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

// Output ends its lines in LF during the check (AnswerCheck).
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

// Text from the files and the command line, every byte of it visible.
std::string Shown(std::string_view Text) { return ShownVisible(Text); }
std::string Quoted(std::string_view Text) { return "\"" + Shown(Text) + "\""; }

std::string Number(long Value) { return std::to_string(Value); }

// A count up to twelve in words ("ten"), a larger one in digits.
std::string NumberWord(long Value)
{
    static constexpr const char* Words[] = {"no",    "one",  "two", "three",  "four",   "five",  "six",
                                            "seven", "eight", "nine", "ten", "eleven", "twelve"};
    if (Value >= 0 && Value <= 12) return Words[Value];
    return Number(Value);
}

std::string Count(long Value, const char* One, const char* Many)
{
    return Number(Value) + " " + (Value == 1 ? One : Many);
}

// The run-time's own report of the error, with the error's name.
std::string ErrorText(int Code)
{
    const char* What = RuntimeErrorName(Code);
    std::string Text = "Runtime error " + Number(Code);
    if (What) Text += std::string(" (") + What + ")";
    return Text;
}

// A DOS name that begins with a drive letter whose drive stands for no
// host directory.
bool DriveUnmapped(std::string_view Name)
{
    if (Name.size() < 2 || Name[1] != ':') return false;
    char Letter = static_cast<char>(Name[0] & ~0x20);
    if (Letter < 'A' || Letter > 'Z') return false;
    std::string Root = std::string(1, Letter) + ":\\";
    std::string Path;
    return DosHostPath(Root, Path) == DosPathNotFound;
}

std::string DriveVariable(std::string_view Name)
{
    return std::string("TAVRIX_DRIVE_") + static_cast<char>(Name[0] & ~0x20);
}

std::string DriveOf(std::string_view Name) { return std::string(1, static_cast<char>(Name[0] & ~0x20)) + ":"; }

// What to change where a name's drive stands for no host directory; Where
// says what gives the name.
std::string MapTheDrive(const std::string& Where, std::string_view Name)
{
    const std::string Variable = DriveVariable(Name);
    return Where + " names drive " + DriveOf(Name) + ", which stands for no host directory: set " + Variable +
           " to the directory that holds what " + DriveOf(Name) + "\\ holds (" + Variable +
           "=/srv/bbs, where the BBS starts the door)";
}

// The host path a DOS name stands for, or why there is none.
std::string HostPath(std::string_view Name)
{
    std::string Path;
    uint16_t Error = DosHostPath(Name, Path);
    if (Error == DosPathNotFound && DriveUnmapped(Name))
        return "none: " + DriveVariable(Name) + " is unset, so drive " + DriveOf(Name) + " stands for no host directory";
    if (Error == DosPathNotFound) return "none: .. leaves its drive";
    if (Error) return "none: DOS error " + Number(Error);
    return Shown(Path);
}

// The host path as the name's own, quoted with every byte visible, for a
// name whose blanks or bytes matter; the DOS name where there is none.
std::string QuotedHostPath(std::string_view Name)
{
    std::string Path;
    if (DosHostPath(Name, Path) != DosOk) return Quoted(Name);
    return Quoted(Path);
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
    case DosEntry::BrokenLink: return "link that leads to nothing";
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

// A stop a run would come to, what it does there and what to change. The
// steps before the question come first in a run, whatever the report's
// order: the caller's line is looked at after the areas.
void Stop(size_t Indent, const std::string& What, const std::string& Change, bool BeforeQuestion = false)
{
    Item(Indent, "Stop", What);
    Item(Indent, "Change", Change);
    AnyStop = true;
    if (BeforeQuestion || Reached == Stage::Configuration || Reached == Stage::PortTable) StopBeforeQuestion = true;
}

// Something a run gets through, though hardly as the sysop meant.
void Note(size_t Indent, const std::string& What, const std::string& Change)
{
    Item(Indent, "Note", What);
    Item(Indent, "Change", Change);
}

// ---- files written on Linux --------------------------------------------------

// What a Linux editor left in a text file that a run reads otherwise than
// meant, from the line it spoils (Onward: that line and every one after
// it). Breaks: a run goes wrong on it, a stop; otherwise a note. Told once:
// as the cause of the run's stop that it explains, or on its own.
struct Finding {
    int32_t Line;
    bool Onward;
    bool Breaks;
    std::string What;
    std::string Change;
    bool Told;
};
using Findings = std::vector<Finding>;

Findings ConfigFindings;
Findings DropFindings;
Findings AreaListFindings;

// A host path as one word of a command the sysop types.
std::string ShellWord(const std::string& Path)
{
    if (Path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:,") ==
        std::string::npos)
        return Path;
    std::string Word = "'";
    for (char C : Path) Word += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Shown(Word + "'");
}

// The line ends and byte-order mark of a file that a run reads as DOS text.
// LinesRead: the lines its reader takes (0: a spoiled line stops nothing);
// MarkBreaks: a mark on line 1 makes the run go wrong; LfEnds: its reader
// takes LF alone as a line end as well.
Findings LookForLinuxText(std::string_view Name, int32_t LinesRead, bool MarkBreaks, bool LfEnds)
{
    Findings Found;
    std::string Path;
    if (DosHostPath(Name, Path) != DosOk) return Found;
    TextFileLook Look = LookAtTextFile(Name);
    if (!Look.Read) return Found;
    const std::string File = Shown(Path);
    if (Look.ByteOrderMark)
        Found.push_back({1, false, MarkBreaks,
                         File + " begins with a UTF-8 byte-order mark, \"\\xef\\xbb\\xbf\", which a run reads as "
                                "part of line 1",
                         "save it without the mark: sed -i '1s/^\\xEF\\xBB\\xBF//' " + ShellWord(Path), false});
    if (Look.LfOnlyLines > 0 && !LfEnds) {
        std::string Which = Look.LfOnlyLines == Look.Lines
                                ? "its lines end in LF alone, from line 1 on"
                                : Number(Look.LfOnlyLines) + " of its " + Number(Look.Lines) +
                                      " lines end in LF alone, the first line " + Number(Look.FirstLfOnly);
        Found.push_back({Look.FirstLfOnly, true, LinesRead > 0 && Look.FirstLfOnly <= LinesRead,
                         File + ": " + Which + ", and a run, which ends a line at CR as DOS does, reads on into "
                                               "the next line",
                         "unix2dos " + ShellWord(Path) + " (it writes CR LF line ends)", false});
    }
    return Found;
}

// The finding that spoils line Line, which a run's stop there comes of; it
// is told with that stop, so not again.
const Finding* CauseAt(Findings& Found, int32_t Line)
{
    for (Finding& F : Found) {
        if (F.Told || (F.Onward ? F.Line > Line : F.Line != Line)) continue;
        F.Told = true;
        return &F;
    }
    return nullptr;
}

std::string CauseText(const Finding& F) { return F.What + ": " + F.Change; }

void ShowFindings(size_t Indent, Findings& Found, bool BeforeQuestion)
{
    for (Finding& F : Found) {
        if (F.Told) continue;
        F.Told = true;
        if (F.Breaks)
            Stop(Indent, F.What, F.Change, BeforeQuestion);
        else
            Note(Indent, F.What, F.Change);
    }
}

bool EndsInBlank(std::string_view Text) { return !Text.empty() && (Text.back() == ' ' || Text.back() == '\t'); }

// ---- the configuration and the drop file -----------------------------------

std::string SwitchesText()
{
    std::string Text;
    auto Add = [&](const std::string& Part) {
        if (!Text.empty()) Text += "; ";
        Text += Part;
    };
    if (!CommandSettings.DropFileDir.Empty()) Add("drop file in " + Shown(CommandSettings.DropFileDir.View()));
    if (MultiNode) {
        std::string Node = "multi-node, share locks";
        if (!CommandSettings.NodeExtension.Empty())
            Node += ", node extension " + Shown(CommandSettings.NodeExtension.View());
        Add(Node);
    }
    if (!FossilSwitch.Empty())
        Add(Shown(FossilSwitch.View()) + ": the FOSSIL driver" + (FossilSwitchDeactivates() ? ", deactivated at the end" : ""));
    return Text.empty() ? "none" : Text;
}

void ShowConfiguration()
{
    if (ConfigReached == ConfigStep::Search) {
        Item(0, "Configuration", "none found");
        Item(2, "switches", SwitchesText());
        return;
    }
    Item(0, "Configuration", Shown(CommandSettings.ConfigPath.View()));
    Item(2, "host path", HostPath(CommandSettings.ConfigPath.View()));
    Item(2, "switches", SwitchesText());
    if (ConfigReached < ConfigStep::DropFile) return;
    Item(2, "line 1 drop file", Shown(DropFileLine.View()));
    if (ConfigReached < ConfigStep::AreaList) return;
    Item(2, "line 2 area list", Shown(AreaListLine.View()));
    if (ConfigReached < ConfigStep::Release) return;
    Item(2, "line 3 selection", AreaSelection.Empty() ? std::string("(empty: every area)") : Shown(AreaSelection.View()));
    Item(2, "line 4 BBS name", Shown(SystemName.View()));
}

// What a Linux editor left in the configuration and the drop file, as far
// as the configuration step has come.
void LookAtConfigurationFiles()
{
    ConfigFindings.clear();
    DropFindings.clear();
    if (ConfigReached > ConfigStep::Search) ConfigFindings = LookForLinuxText(CommandSettings.ConfigPath.View(), 4, true, false);
    const DropFileKindRow* Kind = DropFileKindRowOf(DropFileKindOf(DropFileName));
    if (ConfigReached < ConfigStep::DropFile || DropFileName.Empty() || !Kind) return;
    bool MarkBreaks = false;
    switch (Kind->Mark) {
    case MarkOnLineOne::Skipped: break;
    case MarkOnLineOne::Spoils: MarkBreaks = true; break;
    case MarkOnLineOne::SpoilsLocalPort: MarkBreaks = !CallerInfo.LocalMode && CallerInfo.Port == 0; break;
    }
    DropFindings = LookForLinuxText(DropFileName.View(), Kind->LinesRead, MarkBreaks, Kind->LfEnds);
}

// Why the name on line Line of the configuration (Text as read, Name the
// DOS name a run makes of it) names no file, where a Linux editor, a blank
// or a drive with no host directory is the cause; "" when none is.
std::string NameCause(int32_t Line, std::string_view Text, std::string_view Name)
{
    if (const Finding* F = CauseAt(ConfigFindings, Line)) return CauseText(*F);
    const std::string Config = Shown(CommandSettings.ConfigPath.View());
    if (EndsInBlank(Text))
        return "line " + Number(Line) + " of " + Config + " ends in a blank, which a run keeps as part of the name: " +
               QuotedHostPath(Name) + " is no file; take the blank off";
    if (DriveUnmapped(Name))
        return MapTheDrive(Line == 1 && !DriveUnmapped(Text) ? "the FPATH switch" : "line " + Number(Line) + " of " + Config,
                           Name);
    return "";
}

void ShowCaller()
{
    Item(2, "caller", CallerInfo.Name.Empty() ? std::string("(none: the name is empty)") : Shown(CallerInfo.Name.View()));
    Item(2, "security level", Number(CallerInfo.Security));
    Item(2, "minutes left", Number(CallerInfo.MinutesAtStart));
    Item(2, "connection", CallerInfo.LocalMode ? "local: no port is opened"
                                                : "remote on COM" + Number(CallerInfo.Port));
    Item(2, "speed", Number(CallerInfo.PortSpeed) + " bps");
    Item(2, "ANSI", CallerInfo.UseAnsi ? "yes" : "no");
    if (DropFileKindOf(DropFileName) == DropFileKind::Door32) {
        std::string Type = Number(CallerInfo.CommType);
        if (const char* Name = Door32CommTypeName(CallerInfo.CommType)) Type += std::string(" (") + Name + ")";
        Item(2, "comm type", Type + ", handle " + Number(CallerInfo.CommHandle));
    }
}

void ShowDropFile()
{
    if (ConfigReached < ConfigStep::DropFile) return;
    if (DropFileName.Empty()) {
        std::string Kind = NoFileThere(DropFileTried.View());
        Item(0, "Drop file", Shown(DropFileTried.View()) + ": " + (Kind.empty() ? "no such file" : NotARegularFile(Kind)));
        Item(2, "host path", HostPath(DropFileTried.View()));
        return;
    }
    DropFileKind Kind = DropFileKindOf(DropFileName);
    Item(0, "Drop file",
         Shown(DropFileName.View()) + ", " + (Kind == DropFileKind::None ? "" : "read as ") + DropFileKindName(Kind));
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

// The names the configuration search tries for the name a run looks for:
// the last .CFG switch's, else tavrix.cfg.
std::vector<Str255> ConfigCandidates()
{
    Str255 Name = ConfigName;
    for (int i = 1; i <= ParamCount(); ++i) {
        Str255 Parameter = ParamStr(i);
        UpperCase(Parameter);
        if (Pos("FPATH", Parameter) == 0 && Pos(".CFG", Parameter) > 0) Name = Parameter;
    }
    return ConfigFileCandidates(Name);
}

// Why the configuration step ended the program, and what to change.
void ConfigurationStop(int Error)
{
    const std::string Config = Shown(CommandSettings.ConfigPath.View());
    const std::string Lock =
        "another node held it locked through " + NumberWord(LockTries) + " tries; the door ends with exit code 0";
    const std::string Retry = "try again once the other node has read it";
    switch (ConfigReached) {
    case ConfigStep::Search: {
        std::string Change = "put tavrix.cfg in the current directory or in a directory of PATH, or name an existing "
                             "file with a NAME.CFG switch";
        bool First = true;
        for (const Str255& Candidate : ConfigCandidates()) {
            std::string Kind = NoFileThere(Candidate.View());
            if (Kind.empty()) continue;
            Item(2, "passed over",
                 Shown(Candidate.View()) + " (host " + HostPath(Candidate.View()) + "): " + NotARegularFile(Kind));
            if (First) Change = ReplaceWithAFile(Kind, Candidate.View(), "the configuration") + ", or " + Change;
            First = false;
        }
        Stop(0, Quoted(NoConfigMessage) + "; the door ends with exit code 0", Change);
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
            std::string Change = "line 1 of " + Config + " and the switches give " + Shown(DropFileTried.View()) +
                                 ": correct line 1 or the FPATH switch, or have the BBS write the drop file there";
            std::string Kind = NoFileThere(DropFileTried.View());
            std::string Cause = NameCause(1, DropFileLine.View(), DropFileTried.View());
            if (!Cause.empty())
                Change = Cause;
            else if (!Kind.empty())
                Change = ReplaceWithAFile(Kind, DropFileTried.View(), "the drop file") +
                         " (the BBS writes it there for each caller), or correct line 1 of " + Config +
                         " or the FPATH switch";
            else if (const DropFileKindRow* Kind = DropFileKindRowOf(DropFileKindOf(DropFileTried));
                     Kind && !Kind->OwnExtension)
                Change += std::string(" (a ") + Kind->Name + " file is " + Kind->Name + SingleNodeExtension +
                          ", or " + Kind->Name + ".n with the nNODE switch)";
            Stop(0, Quoted(NoDropFileMessage) + "; the door ends with exit code 0", Change);
        } else if (Error == ErrInvalidNumber) {
            Str255 Text;
            int Line = StoppedAtLine(Text);
            const Finding* Cause = CauseAt(DropFindings, Line);
            Stop(0, ErrorText(Error) + " at line " + Number(Line) + " of " + Shown(DropFileName.View()) + ": " +
                        Quoted(Text.View()) + " where the reader takes a whole number",
                 Cause ? CauseText(*Cause) :
                 "a whole number there; the BBS writes the drop file for each caller, so see how it writes a " +
                     std::string(DropFileKindName(DropFileKindOf(DropFileName))));
        } else if (Error) {
            Stop(0, ErrorText(Error) + " opening " + DropFileName.Std(), "let the user the door runs as read the drop file");
        } else if (DropFileRefusedCaller(DropFileName, CallerInfo)) {
            Stop(0, Quoted(Door32CommTypeRefusal(CallerInfo.CommType)) + "; the door ends with exit code 0",
                 Door32CommTypesServed(CommTypeList::Numbers) + " on line 1 of " + DropFileName.Std() +
                     "; the BBS writes the drop file for each caller, so have it run the door for " +
                     Door32CommTypesServed(CommTypeList::Names) + " callers only");
        } else {
            Stop(0, DropFileName.Std() + ": " + Lock, Retry);
        }
        break;
    case ConfigStep::AreaList: {
        std::string Kind = NoFileThere(AreaListLine.View());
        std::string Change = "line 2 of " + Config + " names the area list file; " + Quoted(AreaListLine.View()) +
                             " is none (host " + HostPath(AreaListLine.View()) + ")";
        std::string Cause = NameCause(2, AreaListLine.View(), AreaListLine.View());
        if (!Cause.empty())
            Change = Cause;
        else if (!Kind.empty())
            Change = "line 2 of " + Config + " names the area list file; " + Quoted(AreaListLine.View()) + " is " +
                     NotARegularFile(Kind) + ": " + ReplaceWithAFile(Kind, AreaListLine.View(), "the area list");
        Stop(0, Quoted(NoAreaListMessage) + "; the door ends with exit code 0", Change);
        break;
    }
    case ConfigStep::Release:
        if (Error == ErrFileNotOpen && DropFileKindOf(DropFileName) == DropFileKind::None) {
            std::string Names;
            for (const DropFileKindRow& Kind : DropFileKinds()) Names += (Names.empty() ? "" : ", ") + std::string(Kind.Name);
            Stop(0, ErrorText(Error) + ": the door tells a drop file's kind by its name, and " + Shown(DropFileName.View()) +
                        " holds none of " + Names,
                 "a drop file of one of these kinds on line 1 of " + Config);
        } else {
            Stop(0, ErrorText(Error) + " closing " + Config + " or the drop file", "see that both stay readable");
        }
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

// A date a run can compare as the sysop meant: a month, a day and a year.
bool DateReadable(const EntryDate& Date)
{
    return Date.Month >= 1 && Date.Month <= 12 && Date.Day >= 1 && Date.Day <= 31 && Date.Year != 0;
}

// The dated lines of a listing whose date the filter reads as no date (a
// month or day of one digit after the first "/", a year that is no number):
// each is new only by accident, and never when it reads as a date before
// anyone's scan. The first few are named, the rest counted.
void ShowUnreadableDates(const Str255& Listing)
{
    constexpr int32_t Named = 3;
    const std::string File = HostPath(Listing.View());
    // An entry older than a first-time caller's record is new for no one.
    const LastScanRecord YearBack = DefaultRecord(CallerInfo.Name, TodayYear, TodayMonth, TodayDay);
    Assign(ListingAgain, Listing.View());
    Reset(ListingAgain);
    int32_t Line = 0;
    int32_t Unread = 0;
    while (!Eof(ListingAgain)) {
        Str255 Text;
        ReadLn(ListingAgain, Text);
        ++Line;
        ShownDate Read = DateAsShown(Text.View(), CallerInfo.UseAnsi, YearBack);
        if (!Read.Dated) continue;
        const EntryDate& Date = Read.Date;
        if (DateReadable(Date) || ++Unread > Named) continue;
        std::string_view Quote = Text.View().substr(0, 60);
        Item(4, "Note",
             "line " + Number(Line) + " of " + File + ", " + Quoted(Quote) + (Text.Length() > 60 ? "..." : "") +
                 ", has a \"/\" and reads as the date " + DateText(Date.Year, Date.Month, Date.Day) +
                 ", which is none: " +
                 (Read.New ? "a run shows it by that reading"
                           : "it is never new, and the lines under it are never shown"));
    }
    Close(ListingAgain);
    if (Unread == 0) return;
    if (Unread > Named) Item(4, "", "and " + Count(Unread - Named, "more line", "more lines") + " like these");
    Item(4, "Change",
         "write dates mm/dd/yy or mm/dd/yyyy, both digits of month and day (01/02/2027), and keep \"/\" out of "
         "descriptions");
}

// Why a shown area's listing is not where its fourth field says, where a
// Linux editor, a blank or a drive with no host directory is the cause; ""
// when none is.
std::string DirectoryCause(const Str255& Title, const Str255& Directory, const std::string& Where)
{
    std::string_view Dir = Directory.View();
    if (Title.View().find('\n') != std::string_view::npos || Dir.find('\n') != std::string_view::npos)
        if (const Finding* F = CauseAt(AreaListFindings, INT32_MAX)) return CauseText(*F);
    if (Dir.size() >= 2 && Dir.back() == '\\' && EndsInBlank(Dir.substr(0, Dir.size() - 1)))
        return "the fourth field of " + Where + " ends in a blank, which a run keeps as part of the directory: " +
               Quoted(Dir.substr(0, Dir.size() - 1)) + " is no directory; take the blank off";
    if (DriveUnmapped(Dir)) return MapTheDrive("the fourth field of " + Where, Dir);
    return "";
}

void ShowArea(int32_t Area, int16_t Level, const Str255& Title, const Str255& Directory)
{
    Item(2, "area " + Number(Area), Shown(Title.View()));
    Item(4, "level", Number(Level));
    // The directory's host path without the backslash that ends every
    // directory field, unless it is the root alone.
    std::string_view Dir = Directory.View();
    if (Dir.size() > 1 && Dir.back() == '\\' && Dir[Dir.size() - 2] != ':') Dir.remove_suffix(1);
    Item(4, "directory", Shown(Directory.View()) + " (host " + HostPath(Dir) + ")");
    Str255 Listing = Directory;
    Listing += ListingFileName;
    const std::string Where = "area " + Number(Area) + " of " + Shown(AreaListName.View());

    // A run opens the listing just so; the error it would stop on is the
    // one this open reports.
    uint16_t Handle = 0;
    uint16_t Error = DosOpen(Listing.View(), DosOpenRead, Handle);
    if (Error == DosOk) {
        DosClose(Handle);
        Reading = Listing.Std();
        ListingCount Counted = CountNewFiles(Listing, Record);
        Item(4, ListingFileName,
             HostPath(Listing.View()) + ": " + Count(Counted.Entries, "entry", "entries") + ", " +
                 Number(Counted.NewEntries) + " new for this caller (" + Count(Counted.LinesShown, "line", "lines") +
                 " shown)");
        // A listing is the BBS's: what it holds amiss hides entries, and the
        // run gets through.
        Findings Found = LookForLinuxText(Listing.View(), 0, false, false);
        ShowFindings(4, Found, false);
        ShowUnreadableDates(Listing);
        Reading = AreaListName.Std();
        return;
    }
    const std::string Cause = DirectoryCause(Title, Directory, Where);
    const std::string Stopped = ErrorText(Error) + " at " + Where + "; the scan ends there";
    std::string Kind = Error == DosPathNotFound ? "" : NoFileThere(Listing.View());
    if (!Kind.empty()) {
        Item(4, ListingFileName, HostPath(Listing.View()) + ": " + NotARegularFile(Kind));
        Stop(4, Stopped, ReplaceWithAFile(Kind, Listing.View(), "the area's listing") + " (an empty one lists nothing)");
    } else if (Error == DosPathNotFound) {
        Item(4, ListingFileName, "none: no such directory");
        Stop(4, Stopped, Cause.empty() ? "create the directory, or correct the fourth field of " + Where : Cause);
    } else if (Error == DosFileNotFound) {
        Item(4, ListingFileName, "none: the directory holds no files.BBS");
        Stop(4, Stopped,
             Cause.empty() ? "put the area's files.BBS there (an empty one lists nothing), or correct the fourth "
                             "field of " + Where
                           : Cause);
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
    Item(0, "Areas", Shown(AreaListName.View()) + " (host " + HostPath(AreaListName.View()) + ")");
    AreaListFindings = LookForLinuxText(AreaListName.View(), INT32_MAX, false, false);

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
            Item(2, "area " + Number(Area), Shown(TitleOf(Rest)));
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
    ShowFindings(2, AreaListFindings, false);
}

// ---- the caller's line and tavrix.dat ----------------------------------------

void ReadPortTable()
{
    PortFileThere = false;
    if (CallerInfo.LocalMode || UseFossil) return;
    PortFileThere = LoadPortTable();
}

// Line Line of the drop file as its reader takes it.
Str255 DropFileLineText(int Line)
{
    Str255 Text;
    Assign(DropFileAgain, DropFileName.View());
    Reset(DropFileAgain);
    for (int At = 1; At <= Line && !Eof(DropFileAgain); ++At) ReadLn(DropFileAgain, Text);
    Close(DropFileAgain);
    return Text;
}

// What the BBS writes for a caller's port in the drop file's kind, where
// the drop file names a port that the PC does not have.
std::string DropFilePortChange()
{
    const DropFileKindRow* Kind = DropFileKindRowOf(DropFileKindOf(DropFileName));
    if (!Kind || !Kind->PortChange) return "a port from 1 to 8 in the drop file";
    std::string Text = Kind->PortChange;
    const std::pair<std::string, std::string> Fields[] = {
        {"{file}", Shown(DropFileName.View())},
        {"{line}", Quoted(DropFileLineText(Kind->QuotedLine).View())},
        {"{port}", Number(CallerInfo.Port)},
    };
    for (const auto& [Field, Value] : Fields)
        for (size_t At = Text.find(Field); At != std::string::npos; At = Text.find(Field, At + Value.size()))
            Text.replace(At, Field.size(), Value);
    return Text + "; the BBS writes the drop file for each caller, so see how it writes it";
}

// The run's words when the caller's line is not there: the question goes
// to no one, and the run ends with exit code 0.
std::string NoLine(const std::string& Why) { return Quoted(CarrierDroppedMessage) + " at the question, exit code 0: " + Why; }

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
    if (Port < 1 || Port > 8) {
        Stop(2, NoLine(MachineLookAtLine(Port).Found), DropFilePortChange(), true);
        return;
    }
    bool First = true;
    for (const std::string& Line : MachinePortWiring(Port)) {
        Item(2, First ? "wiring" : "", Line);
        First = false;
    }
    int Base = -1;
    if (!UseFossil) {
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
        } else {
            Item(2, "port table", std::string(Table) + (PortFileThere ? " (with port.dat)" : " (built in: no port.dat)"));
        }
        // The door's driver programs the first 8259 and addresses up to
        // 0x7FFF only; anything else stops it as it opens the port.
        if (PortBase[Port] < 0 || PortIrq[Port] > 7) {
            std::string What = PortIrq[Port] > 7 ? "IRQ " + Number(PortIrq[Port]) : "an address above 0x7FFF";
            Stop(2, ErrorText(ErrRangeCheck) + " as the port is opened: the port table gives COM" + Number(Port) + " " +
                        What + ", which the door's UART driver cannot program",
                 "an address up to $7FFF and an IRQ from 0 to 7 in COM" + Number(Port) +
                     "'s record of port.dat, or no port.dat",
                 true);
            return;
        }
        Base = static_cast<uint16_t>(PortBase[Port]);
    }
    if (MachinePortRefused(Port)) {
        Item(2, "line", "refused, so the door ends at its start (the stop above)");
        return;
    }
    MachineLineVerdict Line = MachineLookAtLine(Port, Base);
    if (Line.Usable)
        Item(2, "line", Line.Found);
    else
        Stop(2, NoLine(Line.Found), Line.Change, true);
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
        const bool Link = DosEntryOf(LastScanFileName) == DosEntry::BrokenLink;
        std::string Kind = Link ? "" : NoFileThere(LastScanFileName);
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
        // The door's user must be free to create it where it goes.
        if (uint16_t Create = DosCreateAnswer(LastScanFileName)) {
            Item(0, LastScanFileName, Host + (Link ? ": a link to nothing" : ": not there yet") +
                                          ", and the scan cannot create it");
            Stop(2, ErrorText(Create) + " at the scan, which creates tavrix.dat",
                 Link ? "the link at " + Host + " leads into a directory that is not there: remove the link, or "
                                                "create that directory"
                      : "let the user the door runs as create files in the door's directory, or create an empty "
                        "tavrix.dat there that the user may write");
            return;
        }
        Item(0, LastScanFileName, Host + (Link ? ": a link to a file not there yet" : ": not there yet") +
                                      "; the scan creates it");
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
        // The run's stop first takes what a Linux editor left as its cause;
        // the rest is told after it.
        LookAtConfigurationFiles();
        ShowConfiguration();
        ShowDropFile();
        ConfigurationStop(Error);
        ShowFindings(2, ConfigFindings, true);
        ShowFindings(2, DropFindings, true);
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
    WriteLfLineEnds(Output);
    InitShare();
    CallerInfo.LocalMode = true;
    CheckExitSave = ExitProc;
    ExitProc = CheckExitHook;
    Say("Tavrix --check: what a door run here would read; no port is opened, nothing is written");
    // A machine wired against itself ends the run before it reads a file.
    for (int Port = 1; Port <= 8; ++Port) {
        if (!MachinePortRefused(Port)) continue;
        MachineLineVerdict Line = MachineLookAtLine(Port);
        Stop(0, "COM" + Number(Port) + ": " + Line.Found + "; the door ends at its start, exit code 0",
             Line.Change, true);
    }

    Reached = Stage::Configuration;
    ReadConfiguration(DropFile, CallerInfo);
    LookAtConfigurationFiles();
    ShowConfiguration();
    ShowFindings(2, ConfigFindings, true);
    ShowDropFile();
    ShowFindings(2, DropFindings, true);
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
