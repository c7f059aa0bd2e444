// Benchmarks of the new-files scan: the last-scan search over a large
// tavrix.dat, and the filter over a large files.BBS listing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/keyboard.h"
#include "scan/lastscan.h"
#include "scan/listing.h"
#include "term/output.h"
#include "term/prompts.h"

namespace {

// A scratch directory as the current directory for the run of one benchmark.
class Scratch {
public:
    Scratch()
    {
        Home = std::filesystem::current_path();
        const char* Tmp = std::getenv("TMPDIR");
        std::string Template = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/scan_bench_XXXXXX";
        if (!mkdtemp(Template.data())) std::abort();
        Dir = Template;
        std::filesystem::current_path(Dir);
    }
    ~Scratch()
    {
        std::filesystem::current_path(Home);
        std::filesystem::remove_all(Dir);
    }

private:
    std::filesystem::path Home;
    std::filesystem::path Dir;
};

void BM_LoadLastScanCallerLast(benchmark::State& State)
{
    Scratch Here;
    const int Records = static_cast<int>(State.range(0));
    {
        std::ofstream Out("tavrix.dat", std::ios::binary);
        LastScanRecord R{};
        R.Year = 1995;
        R.Month = 3;
        R.Day = 15;
        uint8_t Image[LastScanRecordSize];
        for (int I = 0; I < Records; ++I) {
            R.CallerName = I == Records - 1 ? std::string("JOHN DOE") : "CALLER " + std::to_string(I);
            EncodeLastScan(R, Image);
            Out.write(reinterpret_cast<const char*>(Image), LastScanRecordSize);
        }
    }
    for (auto _ : State) {
        LastScanRecord R = LoadLastScan("JOHN DOE", 1996, 1, 1);
        benchmark::DoNotOptimize(R);
        // Rewrites the found record in place and closes the file.
        SaveLastScan(1995, 3, 15);
    }
    State.SetBytesProcessed(State.iterations() * int64_t{Records} * LastScanRecordSize);
}
BENCHMARK(BM_LoadLastScanCallerLast)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string Captured;
size_t AnsweredAt = std::string::npos;

// Answers each pager prompt with Enter as soon as it stands at the end of
// the output, so the listing runs through.
void AnswerPrompts()
{
    // The prompt line, coloured or not, ends within its last 16 bytes.
    static const std::string Prompt = "(S)top?-";
    size_t Tail = Captured.size() > 24 ? Captured.size() - 24 : 0;
    if (Captured.size() != AnsweredAt && Captured.find(Prompt, Tail) != std::string::npos) {
        AnsweredAt = Captured.size();
        KeyboardScript("\r");
    }
}

void BM_ListNewFiles(benchmark::State& State)
{
    Scratch Here;
    const int Entries = static_cast<int>(State.range(0));
    int64_t Bytes = 0;
    {
        // Half the entries are new, each with two description lines.
        std::ofstream Out("files.bbs", std::ios::binary);
        for (int I = 0; I < Entries; ++I) {
            std::string Entry = "FILE" + std::to_string(I) + ".ZIP   123456  " + (I % 2 ? "03/15/95" : "03/14/95") +
                                "  A file of the benchmark listing\r\n"
                                "                               with a second line\r\n"
                                "                               and a third one\r\n";
            Out << Entry;
            Bytes += static_cast<int64_t>(Entry.size());
        }
    }
    CallerInfo = CallerRecord{};
    CallerInfo.LocalMode = true;
    CallerInfo.UseAnsi = true;
    UseFossil = false;
    PcResetForTest();
    KeyboardScript("");
    KeyboardSetPollHook(AnswerPrompts);
    DosCaptureStdOut(&Captured);
    AttachStandardHandles();
    LastScanRecord Since{};
    Since.Year = 1995;
    Since.Month = 3;
    Since.Day = 15;
    size_t Shown = 0;
    for (auto _ : State) {
        Captured.clear();
        AnsweredAt = std::string::npos;
        StopFlag = false;
        LineCount = 0;
        ListNewFiles("files.BBS", Since);
        Shown = Captured.size();
    }
    DosCaptureStdOut(nullptr);
    KeyboardSetPollHook(nullptr);
    PcResetForTest();
    State.SetBytesProcessed(State.iterations() * Bytes);
    State.counters["shown_bytes"] = static_cast<double>(Shown);
}
BENCHMARK(BM_ListNewFiles)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
