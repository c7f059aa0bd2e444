// The last-scan file: looking up a caller in a tavrix.dat the input gives
// and storing the date, with another node appending meanwhile.
//
// Input: one flag byte (bit 0: tavrix.dat exists; bit 1: it is a
// directory), then the caller's name RS the file's bytes RS bytes another
// node appends between the look-up and the store RS today's date (three
// little-endian words; 1995-06-01 when missing).
//
// Holds: the look-up returns the first record of the name, or the default
// a year back; a piece shorter than a record reached before the name ends
// the door with run-time error 100 and the file stays as it was; the store
// rewrites the found record in place or appends one whole record after all
// that the file holds, and every other byte stays; a second look-up finds
// the date just stored; no DOS handle is kept.
#include <string>
#include <vector>

#include "lastscan_model.h"
#include "records/reset.h"
#include "scan/lastscan.h"

namespace {

std::string Screen;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("tavrixdat", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    uint8_t Flags = Size > 0 ? Data[0] : 0;
    std::vector<std::string_view> Part = fuzz::Sections(Data + (Size > 0), Size - (Size > 0), 4);
    ShortString<40> Name = Part[0];
    std::string Old = (Flags & 1) ? std::string(Part[1]) : std::string();
    std::string_view Between = Part[2];
    uint16_t Date[3] = {1995, 6, 1};
    for (size_t I = 0; I < 3 && 2 * I + 1 < Part[3].size(); ++I)
        Date[I] = static_cast<uint16_t>(static_cast<uint8_t>(Part[3][2 * I]) | (static_cast<uint8_t>(Part[3][2 * I + 1]) << 8));

    fuzz::InScratch Scratch;
    if (Flags & 2)
        std::filesystem::create_directory("tavrix.dat");
    else if (Flags & 1)
        fuzz::WriteFile("tavrix.dat", Old);
    Screen.clear();
    DosCaptureStdOut(&Screen);
    AttachStandardHandles();
    uint16_t FirstFree = fuzz::FreeHandle();

    LastScanRecord Got{};
    int End = fuzz::ExitCodeOf([&] { Got = LoadLastScan(Name, Date[0], Date[1], Date[2]); });
    if (Flags & 2) {
        // A directory is no data file: it cannot be created over.
        fuzz::RequireKnownEnd(End, {5}, "LoadLastScan on a directory");
        fuzz::Require(End == 5, "a directory taken for tavrix.dat");
        DoorResetForTest();
        return 0;
    }
    fuzz::RequireKnownEnd(End, {100}, "LoadLastScan");
    fuzz::RequireReportFits(Screen, End, {100});
    fuzz::Search Before = fuzz::SearchRecords(Old, Name.View());
    std::string Now;
    if (Before.Result == fuzz::Search::ShortRead) {
        fuzz::Require(End == 100, "a short record passed over in the search");
        DoorResetForTest();
        fuzz::Require(fuzz::ReadFile("tavrix.dat", Now) && Now == Old, "a failed look-up changed the file");
        fuzz::Require(fuzz::FreeHandle() == FirstFree, "a DOS handle kept");
        return 0;
    }
    fuzz::Require(End == -1, "the look-up ended the door on a file of whole records");
    fuzz::Require(Got.CallerName == Name, "the record is not the caller's");
    if (Before.Result == fuzz::Search::Found) {
        size_t At = Before.Index * fuzz::RecordBytes;
        fuzz::Require(Got.Year == fuzz::WordAt(Old, At) && Got.Month == fuzz::WordAt(Old, At + 2) &&
                          Got.Day == fuzz::WordAt(Old, At + 4),
                      "not the stored date");
    } else {
        fuzz::Require(Got.Year == static_cast<uint16_t>(Date[0] - 1) && Got.Month == Date[1] && Got.Day == Date[2],
                      "not the default date a year back");
    }

    // Another node, or another program, adds to the file meanwhile.
    {
        std::ofstream Out("tavrix.dat", std::ios::binary | std::ios::app);
        Out.write(Between.data(), static_cast<std::streamsize>(Between.size()));
    }
    End = fuzz::ExitCodeOf([&] { SaveLastScan(Date[0], Date[1], Date[2]); });
    fuzz::Require(End == -1, "the store ended the door", std::to_string(End));
    fuzz::Require(fuzz::FreeHandle() == FirstFree, "tavrix.dat left open");
    fuzz::Require(fuzz::ReadFile("tavrix.dat", Now), "tavrix.dat gone");
    fuzz::RequireSaved(Old, Between, Before, Now, Name.View(), Date[0], Date[1], Date[2]);

    // The caller's next scan.
    fuzz::Search Next = fuzz::SearchRecords(Now, Name.View());
    End = fuzz::ExitCodeOf([&] { Got = LoadLastScan(Name, 2000, 1, 1); });
    DoorResetForTest();
    if (Next.Result == fuzz::Search::ShortRead) {
        fuzz::Require(End == 100, "a short record passed over in the search");
    } else {
        fuzz::Require(End == -1, "the next look-up ended the door");
        fuzz::Require(Next.Result == fuzz::Search::Found, "the stored record is not found again");
        fuzz::Require(Got.Year == fuzz::WordAt(Now, Next.Index * fuzz::RecordBytes) &&
                          Got.Month == fuzz::WordAt(Now, Next.Index * fuzz::RecordBytes + 2) &&
                          Got.Day == fuzz::WordAt(Now, Next.Index * fuzz::RecordBytes + 4),
                      "the next look-up does not give the stored date");
    }
    fuzz::Require(fuzz::FreeHandle() == FirstFree, "a DOS handle kept");
    return 0;
}
