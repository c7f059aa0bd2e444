// The listing filter on a files.BBS the input gives, for a local caller.
//
// Input: five bytes (bit 0 of the first: ANSI; then the last-scan year as a
// little-endian word, month, day), then the keys typed RS the listing.
//
// Holds: the filter returns, or ends with 0 when F1 is typed; what reaches
// the screen, pager prompts and status-line codes aside, is the listing's
// lines in order, indented and coloured, each dated line exactly when its
// date is new and each other line exactly when the dated line above it was
// shown (all of it, or the part before the caller stopped); one line count
// per line shown; the listing is closed again.
#include <algorithm>
#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "dos_lines.h"
#include "fuzz_support.h"
#include "records/reset.h"
#include "scan/listing.h"
#include "term/prompts.h"

namespace {

std::string Screen;

// The lines the filter must show for this listing and record.
std::vector<std::string> Expected(std::string_view Listing, bool Ansi, const LastScanRecord& Record)
{
    std::vector<std::string> Shown;
    bool EntryShown = false;
    for (const std::string& Line : fuzz::DosTextLines(Listing)) {
        std::string Text = (Ansi ? "\x1b[1m\x1b[36m  " : "  ") + Line;
        if (Ansi) Text += "\x1b[0m";
        if (Text.size() > 255) Text.resize(255);
        ShownDate Read = DateAsShown(Line, Ansi, Record);
        fuzz::Require(Read.Dated == (Text.find('/') != std::string::npos),
                      Read.Dated ? "a line dated with no \"/\" shown" : "a line with a \"/\" shown left undated",
                      Text);
        if (Read.Dated) EntryShown = Read.New;
        if (EntryShown) Shown.push_back(fuzz::Without(fuzz::Without(Text, "\x1b[s"), "\x1b[u"));
    }
    return Shown;
}

std::string Joined(const std::vector<std::string>& Lines)
{
    std::string Text;
    for (const std::string& L : Lines) Text += "[" + L + "]\n";
    return Text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("listing", Argc, Argv);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    auto Head = fuzz::TakeHead<5>(Data, Size);
    std::vector<std::string_view> Part = fuzz::Sections(Data, Size, 2);
    bool Ansi = Head[0] & 1;
    LastScanRecord Record{};
    Record.Year = static_cast<uint16_t>(Head[1] | (Head[2] << 8));
    Record.Month = Head[3];
    Record.Day = Head[4];
    Record.CallerName = "FUZZ CALLER";

    fuzz::InScratch Scratch;
    fuzz::WriteFile("files.BBS", Part[1]);
    fuzz::FreshMachine(Screen, Part[0]);
    CallerInfo = CallerRecord{};
    CallerInfo.LocalMode = true;
    CallerInfo.UseAnsi = Ansi;
    CallerInfo.Name = "FUZZ CALLER";
    CallerInfo.MinutesAtStart = 60;
    UseFossil = false;
    StopFlag = false;
    LineCount = 0;
    uint16_t FirstFree = fuzz::FreeHandle();

    int End = fuzz::ExitCodeOf([&] { ListNewFiles(Str255("files.BBS"), Record); });
    fuzz::RequireKnownEnd(End, {0}, "ListNewFiles");
    fuzz::RequireReportFits(Screen, End, {});
    if (End == -1) fuzz::Require(fuzz::FreeHandle() == FirstFree, "the listing left open");
    DoorResetForTest();

    const std::string Prompt = Ansi ? "\x1b[0m\x1b[1m\x1b[31mPress (C)ontinue or (S)top?-\x1b[0m"
                                    : "Press (C)ontinue or (S)top?-";
    std::vector<std::string> Shown;
    for (const std::string& L : fuzz::ScreenLines(fuzz::Without(fuzz::Without(Screen, "\x1b[s"), "\x1b[u")))
        if (L != Prompt) Shown.push_back(L);
    std::vector<std::string> Want = Expected(Part[1], Ansi, Record);

    bool Cut = End == 0 || StopFlag;
    bool Fits = Cut ? Shown.size() <= Want.size() && std::equal(Shown.begin(), Shown.end(), Want.begin())
                    : Shown == Want;
    fuzz::Require(Fits, Cut ? "shown lines that are not the first of the new entries" : "not the new entries shown",
                  "shown:\n" + Joined(Shown) + "wanted:\n" + Joined(Want));
    if (End == -1)
        fuzz::Require(LineCount == static_cast<int16_t>(Shown.size()), "a line count that is not the lines shown",
                      std::to_string(LineCount) + " for " + std::to_string(Shown.size()));
    return 0;
}
