// Shared parts of the fuzz targets: the machine started once per process, a
// scratch directory of the process's own as the current directory, the
// input cut into files, trapped program ends and the checks that must hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <concepts>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <cerrno>
#include <array>
#include <csignal>
#include <unistd.h>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/keyboard.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "term/output.h"
#include "../support/localtime.h"

namespace fuzz {

// The directory the fuzzer was started in: corpus and artifacts are named
// from there, so the targets work in the scratch directory only while an
// input runs.
inline std::filesystem::path& HomeDir()
{
    static std::filesystem::path Dir;
    return Dir;
}

// A broken promise: the fuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* What, const std::string& Detail = {})
{
    std::fprintf(stderr, "\n*** fuzz check failed: %s%s%s\n", What, Detail.empty() ? "" : ": ", Detail.c_str());
    std::error_code Err;
    if (!HomeDir().empty()) std::filesystem::current_path(HomeDir(), Err);
    std::abort();
}

inline void Require(bool Holds, const char* What, const std::string& Detail = {})
{
    if (!Holds) Fail(What, Detail);
}

// The same, the detail worded only when the check fails: a report of a long
// input's bytes costs more than the check.
template <class Words>
    requires std::invocable<Words>
inline void Require(bool Holds, const char* What, Words&& Detail)
{
    if (!Holds) Fail(What, Detail());
}

// Bytes as hexadecimal digits, for a check's report.
inline std::string Hex(std::string_view Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (char C : Bytes) {
        Text += Digits[static_cast<uint8_t>(C) >> 4];
        Text += Digits[static_cast<uint8_t>(C) & 15];
    }
    return Text;
}

// The byte that separates the files packed into one input (ASCII record
// separator): no text file of a BBS holds it.
constexpr char FileSeparator = '\x1e';

// The input's first N bytes (zeros where it is shorter); Data and Size are
// left on what follows them.
template <size_t N>
std::array<uint8_t, N> TakeHead(const uint8_t*& Data, size_t& Size)
{
    std::array<uint8_t, N> Head{};
    size_t Taken = Size < N ? Size : N;
    for (size_t I = 0; I < Taken; ++I) Head[I] = Data[I];
    Data += Taken;
    Size -= Taken;
    return Head;
}

// The input cut at every separator, at most Count parts; the last part runs
// to the end of the input.
inline std::vector<std::string_view> Sections(const uint8_t* Data, size_t Size, size_t Count)
{
    std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::string_view> Parts;
    while (Parts.size() + 1 < Count) {
        size_t At = Rest.find(FileSeparator);
        if (At == std::string_view::npos) break;
        Parts.push_back(Rest.substr(0, At));
        Rest.remove_prefix(At + 1);
    }
    Parts.push_back(Rest);
    while (Parts.size() < Count) Parts.push_back({});
    return Parts;
}

// The scratch directory: under TMPDIR when it is set, else in memory when
// /dev/shm is there, named for the target and the process, removed when the
// process ends.
inline std::filesystem::path& ScratchDir()
{
    static std::filesystem::path Dir;
    return Dir;
}

inline void RemoveScratchDir()
{
    std::error_code Ignored;
    if (!ScratchDir().empty()) std::filesystem::remove_all(ScratchDir(), Ignored);
}

// Called from LLVMFuzzerInitialize. A crash's input is kept where the
// fuzzer was started unless the command line says otherwise.
inline void MakeScratchDir(const char* Target, int* Argc, char*** Argv)
{
    std::error_code Err;
    HomeDir() = std::filesystem::current_path();
    const char* Tmp = std::getenv("TMPDIR");
    std::filesystem::path Base = "/tmp";
    if (Tmp && *Tmp) Base = Tmp;
    else if (std::filesystem::is_directory("/dev/shm", Err)) Base = "/dev/shm";
    // A crashed run ends without its exit handlers; its directory goes now.
    const std::string Own = "tavrix_fuzz_" + std::string(Target) + "_";
    for (const auto& Entry : std::filesystem::directory_iterator(Base, Err)) {
        std::string Name = Entry.path().filename().string();
        if (Name.rfind(Own, 0) != 0) continue;
        long Pid = std::strtol(Name.c_str() + Own.size(), nullptr, 10);
        if (Pid > 0 && kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(Entry.path(), Err);
    }
    ScratchDir() = Base / (Own + std::to_string(getpid()));
    std::filesystem::create_directories(ScratchDir());
    std::atexit(RemoveScratchDir);

    bool HasPrefix = false;
    for (int I = 1; I < *Argc; ++I) HasPrefix = HasPrefix || std::string_view((*Argv)[I]).rfind("-artifact_prefix=", 0) == 0;
    if (HasPrefix) return;
    static std::string Prefix = "-artifact_prefix=" + (HomeDir() / "").string();
    static std::vector<char*> Args;
    Args.assign(*Argv, *Argv + *Argc);
    Args.insert(Args.begin() + 1, Prefix.data());
    Args.push_back(nullptr);
    *Argc += 1;
    *Argv = Args.data();
}

// While one input runs: the scratch directory, emptied, is the current one.
class InScratch {
public:
    InScratch()
    {
        std::error_code Err;
        std::filesystem::current_path(ScratchDir());
        for (const auto& Entry : std::filesystem::directory_iterator(ScratchDir(), Err))
            std::filesystem::remove_all(Entry.path(), Err);
    }
    ~InScratch() { std::filesystem::current_path(HomeDir()); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

inline void WriteFile(const std::string& Name, std::string_view Bytes)
{
    std::filesystem::path P(Name);
    if (P.has_parent_path()) std::filesystem::create_directories(P.parent_path());
    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline bool ReadFile(const std::string& Name, std::string& Bytes)
{
    std::ifstream In(Name, std::ios::binary);
    if (!In) return false;
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return true;
}

// Runs Body: -1 when it returned, otherwise the exit code it ended the
// program with (an orderly end or a run-time error).
template <typename F>
int ExitCodeOf(F&& Body)
{
    try {
        Body();
    } catch (const ProgramHalted& H) {
        return H.code;
    }
    return -1;
}

// An end is defined when it is a return or one of the codes listed.
inline void RequireKnownEnd(int Code, std::initializer_list<int> Allowed, const char* Where)
{
    if (Code == -1) return;
    for (int A : Allowed)
        if (A == Code) return;
    Fail("end with an exit code this input cannot give", std::string(Where) + " ended with " + std::to_string(Code));
}

// The run-time's report of a run-time error is its last line; an orderly end
// has none (though a file's text shown before may say anything).
inline void RequireReportFits(const std::string& Screen, int Code, std::initializer_list<int> RunErrors)
{
    bool IsRunError = false;
    for (int E : RunErrors) IsRunError = IsRunError || E == Code;
    size_t LineStart = Screen.size() >= 2 ? Screen.rfind("\r\n", Screen.size() - 3) : std::string::npos;
    LineStart = LineStart == std::string::npos ? 0 : LineStart + 2;
    std::string Last = Screen.substr(LineStart);
    if (IsRunError)
        Require(Last == "Runtime error " + std::to_string(Code) + "\r\n", "a run-time error without its report",
                std::to_string(Code) + ", last line " + Hex(Last));
    else
        Require(Last.rfind("Runtime error ", 0) != 0 || Last.find_first_not_of("0123456789\r\n", 14) != std::string::npos,
                "a report without a run-time error", Last);
}

// The first DOS handle free now: a step that returns must give back every
// handle it took.
inline uint16_t FreeHandle()
{
    uint16_t H = 0;
    // Any regular file does for the probe: the fuzzer's own program.
    if (DosOpen("/proc/self/exe", DosOpenRead, H) != DosOk) Fail("no DOS handle left for the probe");
    DosClose(H);
    return H;
}

// A clock that stands at the date the input gives and moves one minute on
// every few readings, so that a prompt nobody answers gives up soon.
struct FuzzClock {
    testsupport::LocalTime Now{1995, 6, 1, 12, 0, 0};
    uint32_t Readings = 0;
};
inline FuzzClock& Clock()
{
    static FuzzClock C;
    return C;
}
inline testsupport::LocalTime ReadFuzzClock()
{
    FuzzClock& C = Clock();
    testsupport::LocalTime Now = C.Now;
    uint32_t Minutes = C.Readings++ / 4;
    Now.minute = static_cast<uint16_t>((Now.minute + Minutes) % 60);
    return Now;
}

// The run-time started once for the process, with program ends trapped.
// The run-time's crash handlers, which give a terminal back before a crash
// is reported, are left out: the sanitizers' and the fuzzer's own handlers
// keep the input that crashed.
inline void StartRuntime()
{
    static char Name[] = "TAVRIX.EXE";
    static char* Argv[] = {Name, nullptr};
    // Every signal as the fuzzer had it: it installs its own handlers (its
    // time-out alarm among them) only where it finds none.
    struct sigaction Before[NSIG];
    for (int Sig = 1; Sig < NSIG; ++Sig) sigaction(Sig, nullptr, &Before[Sig]);
    RuntimeStart(1, Argv);
    for (int Sig = 1; Sig < NSIG; ++Sig) sigaction(Sig, &Before[Sig], nullptr);
    RuntimeTrapHalt(true);
}

// The machine as at power-on for one iteration: no keys but those given, a
// test clock (pauses do not sleep), standard output into Screen.
inline void FreshMachine(std::string& Screen, std::string_view Keys)
{
    PcResetForTest();
    PcSetTestClock(true);
    KeyboardScript(Keys);
    Clock().Readings = 0;
    testsupport::SetLocalTime(ReadFuzzClock);
    DosSetVersionForTest(0, 0);
    Screen.clear();
    DosCaptureStdOut(&Screen);
    AttachStandardHandles();
}

}  // namespace fuzz
