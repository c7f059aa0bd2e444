// The area walk on an area list, listings and a tavrix.dat the input gives,
// for a local caller.
//
// Input: three bytes (bit 0 of the first: ANSI; then the caller's security
// level as a little-endian word), then the area selection RS the keys typed
// RS the area list RS the listings A1\files.BBS to A4\files.BBS (RS between
// them) RS tavrix.dat. A missing tavrix.dat section means no file.
//
// Holds: the walk returns, or ends with 0 (F1) or the run-time error of a
// listing it cannot read (2, 3, 5) or of a short record in tavrix.dat
// (100); when it returns, the caller's record holds today's date, rewritten
// in place or appended whole, every other byte of tavrix.dat as it was, and
// no file is left open; when it ends early, tavrix.dat is as it was (or
// created empty).
#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "door/config.h"
#include "fuzz_support.h"
#include "lastscan_model.h"
#include "records/reset.h"
#include "records/settings.h"
#include "scan/areas.h"
#include "term/prompts.h"

namespace {

std::string Screen;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("areas", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    auto Head = fuzz::TakeHead<3>(Data, Size);
    std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
    size_t Separators = 0;
    for (char C : Rest) Separators += C == fuzz::FileSeparator;
    std::vector<std::string_view> Part = fuzz::Sections(Data, Size, 8);
    bool HasData = Separators >= 7;
    std::string Old = HasData ? std::string(Part[7]) : std::string();

    fuzz::InScratch Scratch;
    fuzz::WriteFile("areas.lst", Part[2]);
    for (int Area = 1; Area <= 4; ++Area)
        fuzz::WriteFile("A" + std::to_string(Area) + "/files.BBS", Part[2 + static_cast<size_t>(Area)]);
    if (HasData) fuzz::WriteFile("tavrix.dat", Old);

    fuzz::FreshMachine(Screen, Part[1]);
    fuzz::Clock().Now = testsupport::LocalTime{1995, 6, 1, 12, 0, 0};
    AreaListName = "areas.lst";
    AreaSelection = Part[0];
    CallerInfo = CallerRecord{};
    CallerInfo.LocalMode = true;
    CallerInfo.UseAnsi = Head[0] & 1;
    CallerInfo.Security = static_cast<int16_t>(Head[1] | (Head[2] << 8));
    CallerInfo.Name = "FUZZ CALLER";
    CallerInfo.MinutesAtStart = 60;
    UseFossil = false;
    StopFlag = false;
    LineCount = 0;
    uint16_t FirstFree = fuzz::FreeHandle();

    int End = fuzz::ExitCodeOf([] { ScanAllAreas(); });
    fuzz::RequireKnownEnd(End, {0, 2, 3, 5, 100}, "ScanAllAreas");
    fuzz::RequireReportFits(Screen, End, {2, 3, 5, 100});
    if (End == -1) fuzz::Require(fuzz::FreeHandle() == FirstFree, "a file of the walk left open");
    DoorResetForTest();

    std::string Now;
    fuzz::Require(fuzz::ReadFile("tavrix.dat", Now), "no tavrix.dat after the walk");
    fuzz::Search Before = fuzz::SearchRecords(Old, CallerInfo.Name.View());
    if (End == -1) {
        fuzz::Require(Before.Result != fuzz::Search::ShortRead, "a short record passed over in the search");
        fuzz::RequireSaved(Old, "", Before, Now, CallerInfo.Name.View(), 1995, 6, 1);
    } else {
        fuzz::Require(Now == Old, "a walk that ended early changed tavrix.dat",
                      fuzz::Hex(Old) + "\n  after " + fuzz::Hex(Now));
        if (Before.Result == fuzz::Search::ShortRead) fuzz::Require(End == 100, "a short record read as whole");
    }
    return 0;
}
