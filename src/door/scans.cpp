// The sysop's last-scan tool: the callers' dates in tavrix.dat listed, or
// one caller's date set, by the last-scan file's own steps.
#include "door/scans.h"

#include "door/reportwords.h"
#include "door/visible.h"
#include "platform/dos/dos.h"
#include "platform/rtl/recfile.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/text.h"
#include "scan/lastscan.h"
#include "term/output.h"

namespace {

// Lists the last-scan dates or sets one caller's date, and ends the program either way.
// AnswerScans hooks the exit chain, then counts the host's words to choose ListRecords or
// SetRecord. Both have LookAtFile check the file before a record is touched. Mistakes that the
// code checks for itself halt through Refuse or UsageMistake. Run-time errors surface in
// ScansExitHook, which names the step from Doing, so Doing has to be set before each operation
// that can fail.
constexpr int UsageError = 2;
constexpr int Refused = 1;

// What the tool does at the moment, for the exit hook's report of a
// run-time error.
const char* Doing = "";
constexpr const char* WritingOutput = "writing to standard output";
ExitHook ScansExitSave;

void Say(const std::string& Line) { Write(Output, Line + "\n"); }

// Standard error, as the PC's own tavrix: lines go.
void Complain(const std::string& Why)
{
    std::string Line = "tavrix: " + Why + "\n";
    uint32_t Written = 0;
    DosWrite(DosStdErr, Line.data(), static_cast<uint32_t>(Line.size()), Written);
}

// The exit hook still runs after this Halt, but finds ErrorCode 0 and adds no second message.
[[noreturn]] void Refuse(const std::string& Why)
{
    Complain(Why);
    Halt(Refused);
}

[[noreturn]] void UsageMistake(const std::string& Why)
{
    Complain("--scans: " + Why);
    Complain(std::string("usage: ") + ScansUsage);
    Halt(UsageError);
}

// The errors that tavrix.dat's reading and writing meet, by name; a failed
// write says what mostly causes it. Any other by its number.
std::string ErrorText(int Code)
{
    // The codes are listed one by one because RuntimeErrorName can return nullptr, which must not
    // reach a std::string.
    switch (Code) {
    case ErrFileNotFound:
    case ErrPathNotFound:
    case ErrTooManyFiles:
    case ErrAccessDenied:
    case ErrDiskRead: return RuntimeErrorName(Code);
    case ErrDiskWrite: return std::string(RuntimeErrorName(Code)) + ", the disk may be full";
    default: return "run-time error " + std::to_string(Code);
    }
}

// A run-time error of the last-scan file's steps or of standard output:
// named on standard error with the step it ended in, exit code 1.
void ScansExitHook()
{
    // The earlier hook goes back first, so the rest of the exit chain still runs and this one is
    // not entered twice.
    ExitProc = ScansExitSave;
    if (ErrorCode == 0) return;
    Complain(std::string(Doing) + ": " + ErrorText(ErrorCode) + " (run-time error " + std::to_string(ErrorCode) +
             ")");
    // The error has been told here: clearing it and setting ExitCode turns a run-time error into a
    // plain refusal with exit code 1.
    ErrorCode = 0;
    ExitCode = Refused;
}

const char* const MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// Month must already be 1 to 12, as it indexes the table.
int DaysIn(uint32_t Month, uint32_t Year)
{
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not; year 0, which the record can hold, counts as one.
    bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month == 2 && Leap ? 29 : Days[Month - 1];
}

// Digits only, from one to MaxDigits of them.
bool ReadDigits(std::string_view Text, size_t MaxDigits, uint32_t& Value)
{
    // The length limit also rules out overflow: callers ask for at most five digits, so 99999 is
    // the largest value.
    if (Text.empty() || Text.size() > MaxDigits) return false;
    Value = 0;
    for (char C : Text) {
        if (C < '0' || C > '9') return false;
        Value = Value * 10 + static_cast<uint32_t>(C - '0');
    }
    return true;
}

// tavrix.dat as it stands: none, something that is no file, or a file of
// Bytes bytes.
enum class Found : uint8_t { None, NoFile, File };

Found LookAtFile(uint32_t& Bytes)
{
    Bytes = 0;
    uint16_t Handle = 0;
    // Opened before the existence test, so that the error code can tell a missing name from
    // something there that is no file.
    uint16_t Error = DosOpen(LastScanFileName, DosOpenRead, Handle);
    if (!DosFileExists(LastScanFileName)) {
        if (Error == DosOk) DosClose(Handle);
        if (Error == DosFileNotFound) return Found::None;
        Refuse(std::string(LastScanFileName) + " in the current directory is no file (DOS error " +
               std::to_string(Error) + "): remove or rename what stands there");
    }
    if (Error)
        Refuse(std::string(LastScanFileName) + " cannot be read (DOS error " + std::to_string(Error) +
               "): run --scans as a user who may read it");
    // Seeking to the end yields the position there, which is the file's length. An empty file
    // passes the check below as zero whole records.
    DosSeek(Handle, 0, DosSeekEnd, Bytes);
    DosClose(Handle);
    // With 67-byte records, 140 bytes are 2 whole records and 6 bytes more, and the message offers
    // truncate -s 134.
    if (Bytes % LastScanRecordSize != 0) {
        std::string Path;
        // The truncate command is typed on the host, so the message needs the host's path and not
        // the DOS name.
        DosHostPath(LastScanFileName, Path);
        uint32_t Whole = Bytes / LastScanRecordSize;
        uint32_t More = Bytes % LastScanRecordSize;
        Refuse(Path + " is " + std::to_string(Bytes) + " bytes: " + std::to_string(Whole) +
               (Whole == 1 ? " whole record" : " whole records") + " of " + std::to_string(LastScanRecordSize) +
               " bytes and " + std::to_string(More) + (More == 1 ? " byte" : " bytes") +
               " more, on which a scan stops with run-time error 100. Restore it from a backup, or keep the "
               "whole records with: truncate -s " +
               std::to_string(Whole * LastScanRecordSize) + " " + Path);
    }
    return Found::File;
}

void ListRecords()
{
    uint32_t Bytes = 0;
    if (LookAtFile(Bytes) == Found::None) {
        Say("0 records: there is no tavrix.dat in the current directory; a door run's first scan creates it");
        Halt(0);
    }
    Doing = "reading tavrix.dat";
    RecordFile Data;
    Assign(Data, LastScanFileName);
    // Read-only, so a user without write permission can still list.
    Reset(Data, LastScanRecordSize, RecordAccess::ReadOnly);
    int32_t Count = 0;
    // The list is gathered first and written after the file is closed: a read error part way
    // prints no partial list, and Doing fits each phase.
    std::string List;
    uint8_t Image[LastScanRecordSize];
    while (!Eof(Data)) {
        Read(Data, Image);
        LastScanRecord Record;
        DecodeLastScan(Image, Record);
        List += DateText(Record.Year, Record.Month, Record.Day) + "  " + QuotedVisible(Record.CallerName.View()) + "\n";
        ++Count;
    }
    Close(Data);
    Doing = WritingOutput;
    Write(Output, List);
    Say(std::to_string(Count) + (Count == 1 ? " record" : " records") + " in tavrix.dat");
    Halt(0);
}

void SetRecord(const std::string& NameText, const std::string& DateWord)
{
    uint16_t Year = 0, Month = 0, Day = 0;
    // The date is checked before the file is looked at, so a mistyped one ends with exit code 2
    // whatever state the file is in.
    std::string Wrong = ReadScanDate(DateWord, Year, Month, Day);
    if (!Wrong.empty()) UsageMistake(QuotedVisible(DateWord) + ": " + Wrong);
    Str255 Upper = std::string_view(NameText);
    UpperCase(Upper);
    // As a drop file's reader keeps it: the first 40 characters.
    ShortString<40> Name = Upper.View();

    uint32_t Bytes = 0;
    Found There = LookAtFile(Bytes);
    if (There == Found::File) {
        uint16_t Handle = 0;
        // A trial open for writing, closed at once: missing permission is found before any record
        // changes, which lets the message say the file is as it was.
        uint16_t Error = DosOpen(LastScanFileName, DosOpenReadWrite, Handle);
        if (Error)
            Refuse(std::string(LastScanFileName) + " cannot be written (DOS error " + std::to_string(Error) +
                   "): run --scans as a user who may write it; the file is as it was");
        DosClose(Handle);
    }
    Doing = There == Found::File ? "looking up the caller in tavrix.dat" : "creating tavrix.dat";
    // This must come before SaveLastScan, which is given no name and relies on the caller looked
    // up here. Old is reported only when the caller was found.
    LastScanRecord Old = LoadLastScan(Name, Year, Month, Day);
    bool InPlace = LastScanFound();
    Doing = "writing the caller's record to tavrix.dat";
    SaveLastScan(Year, Month, Day);
    // From here the record is already written: if the output fails, the exit code is 1 although
    // the date has been set.
    Doing = WritingOutput;

    const std::string Who = QuotedVisible(Name.View()) + ": ";
    const std::string New = DateText(Year, Month, Day);
    if (InPlace)
        Say(Who + "last scan " + DateText(Old.Year, Old.Month, Old.Day) + ", set to " + New);
    else if (There == Found::None)
        Say(Who + "tavrix.dat created, with this caller's last scan " + New);
    else
        Say(Who + "not in tavrix.dat, added at its end with last scan " + New);
    Halt(0);
}

}  // namespace

std::string ReadScanDate(std::string_view Text, uint16_t& Year, uint16_t& Month, uint16_t& Day)
{
    // For 3/7/2027 the slashes are at 1 and 3, giving the parts 3, 7 and 2027. A third slash would
    // fall into the year part and fail as a non-digit.
    size_t First = Text.find('/');
    size_t Second = First == std::string_view::npos ? First : Text.find('/', First + 1);
    uint32_t M = 0, D = 0, Y = 0;
    if (Second == std::string_view::npos || !ReadDigits(Text.substr(0, First), 2, M) ||
        !ReadDigits(Text.substr(First + 1, Second - First - 1), 2, D) || !ReadDigits(Text.substr(Second + 1), 5, Y))
        return "no date of the form MM/DD/YYYY";
    // 3/7/27 leaves two characters after the second slash and is refused here, so no century is
    // assumed.
    if (Text.size() - Second - 1 < 4) return "the year in full, four digits, as in 2027";
    // Five digits reach 99999, so the range is checked before the cast to 16 bits below.
    if (Y > 65535) return "the record holds the years 0 to 65535";
    // Has to precede DaysIn and MonthNames, which both index by month.
    if (M < 1 || M > 12) return "a month is 1 to 12";
    int Days = DaysIn(M, Y);
    // 02/29/2027 is refused with "February 2027 has the days 1 to 28".
    if (D < 1 || static_cast<int>(D) > Days)
        return std::string(MonthNames[M - 1]) + " " + std::to_string(Y) + " has the days 1 to " + std::to_string(Days);
    // The results are set only after every check has passed; on an error the caller's values stay
    // as they were.
    Year = static_cast<uint16_t>(Y);
    Month = static_cast<uint16_t>(M);
    Day = static_cast<uint16_t>(D);
    return "";
}

void AnswerScans()
{
    if (ParamCount() < 1 || ParamStr(1) != "--scans") return;
    // This runs before StartUp, which would otherwise attach the handles, and output is needed
    // from here on.
    AttachStandardHandles();
    ScansExitSave = ExitProc;
    ExitProc = ScansExitHook;
    Doing = WritingOutput;
    // The name takes any text: the host's words, whole, not the DOS
    // command line's. Words between --scans and the date are one name.
    const int Words = HostArgCount();
    // ParamStr and HostArg can split words differently: "--scans JOHN" quoted as one host word is
    // refused here.
    if (HostArg(1) != "--scans") UsageMistake("--scans is a word of its own");
    // ListRecords halts on every path, so control does not come back to the checks below.
    if (Words == 1) ListRecords();
    if (Words == 2) UsageMistake("a caller's name needs a date after it, MM/DD/YYYY");
    std::string Name = HostArg(2);
    // For --scans JOHN SMITH 3/7/2027 there are four words: the name starts as JOHN, the loop adds
    // SMITH, and word 4 is the date.
    for (int I = 3; I < Words; ++I) Name += " " + HostArg(I);
    SetRecord(Name, HostArg(Words));
}
