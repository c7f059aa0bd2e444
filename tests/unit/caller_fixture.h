// Shared set-up for the configuration, drop-file and share-lock tests: a
// scratch directory as the current directory, captured standard output,
// trapped program ends, and the environment and module state put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "caller/dropfile.h"
#include "dosfile/share.h"
#include "platform/dos/dos.h"
#include "platform/hw/hostloop.h"
#include "platform/rtl/runtime.h"
#include "platform/rtl/textfile.h"
#include "records/settings.h"
#include "support/tempdir.h"

namespace cfgtest {

// An environment variable set for one test and put back afterwards.
class EnvSetting {
public:
    explicit EnvSetting(const char* Name) : Name_(Name)
    {
        const char* Old = std::getenv(Name);
        Had_ = Old != nullptr;
        if (Had_) Old_ = Old;
    }
    ~EnvSetting()
    {
        if (Had_) setenv(Name_, Old_.c_str(), 1);
        else unsetenv(Name_);
    }
    void Set(const std::string& Value) { setenv(Name_, Value.c_str(), 1); }

private:
    const char* Name_;
    bool Had_ = false;
    std::string Old_;
};

class DoorFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Home = std::filesystem::current_path();
        std::string Template = testsupport::TempDirTemplate("tavrix_cfg_");
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
        std::filesystem::current_path(Dir);
        RuntimeTrapHalt(true);
        DosCaptureStdOut(&Screen);
        // Standard output on DOS handle 1, as the door's start-up binds it.
        Assign(Output, "");
        Rewrite(Output);
        DosSetVersionForTest(0, 0);
        InitShare();
        MultiNode = false;
        CallerInfo = StartingCaller();
    }

    void TearDown() override
    {
        DosCaptureStdOut(nullptr);
        DosSetVersionForTest(0, 0);
        InitShare();
        MultiNode = false;
        RuntimeTrapHalt(false);
        std::filesystem::current_path(Home);
        std::filesystem::remove_all(Dir);
    }

    // The record as the door I/O start-up leaves it.
    static CallerRecord StartingCaller()
    {
        CallerRecord Info{};
        Info.LocalMode = true;
        return Info;
    }

    // Writes a file under the scratch directory, making its directories.
    void WriteFile(const std::string& Name, const std::string& Bytes)
    {
        std::filesystem::path P = Dir / Name;
        std::filesystem::create_directories(P.parent_path());
        std::ofstream Out(P, std::ios::binary | std::ios::trunc);
        Out << Bytes;
    }

    // Runs Body and gives the exit code it ended the program with, or -1
    // when it returned.
    static int ExitCodeOf(const std::function<void()>& Body)
    {
        try {
            Body();
        } catch (const ProgramHalted& H) {
            return H.code;
        }
        return -1;
    }

    // Another process that holds bytes 0 to 9 of the file locked until the
    // machine's test clock (switched on here) has moved on by the given time;
    // returns once the lock is taken. No test waits for it in real time.
    static pid_t HoldLockElsewhere(const char* DosName, int Milliseconds)
    {
        int Ready[2];
        int Release[2];
        EXPECT_EQ(pipe(Ready), 0);
        EXPECT_EQ(pipe(Release), 0);
        pid_t Child = fork();
        if (Child == 0) {
            close(Release[1]);
            uint16_t H = 0;
            bool Locked = DosOpen(DosName, DosOpenRead, H) == DosOk && DosLock(H, false, 0, 10) == DosOk;
            char Byte = Locked ? 'L' : 'x';
            if (write(Ready[1], &Byte, 1) != 1) _exit(1);
            // Held until the parent writes or goes away.
            ssize_t Ignored = read(Release[0], &Byte, 1);
            (void)Ignored;
            _exit(0);
        }
        close(Ready[1]);
        close(Release[0]);
        char Byte = 0;
        EXPECT_EQ(read(Ready[0], &Byte, 1), 1);
        close(Ready[0]);
        EXPECT_EQ(Byte, 'L');
        Holders().push_back({Child, Release[1]});
        PcSetTestClock(true);
        HostTimerAt(PcClockMs() + Milliseconds, [](void* Pid) { LetGo(static_cast<pid_t>(reinterpret_cast<intptr_t>(Pid))); },
                    reinterpret_cast<void*>(static_cast<intptr_t>(Child)));
        return Child;
    }

    // The holder lets go of its lock (if its time has not come yet) and ends.
    static void AwaitChild(pid_t Child)
    {
        LetGo(Child);
        PcSetTestClock(false);
    }

    struct Holder {
        pid_t Pid;
        int ReleaseFd;
    };
    static std::vector<Holder>& Holders()
    {
        static std::vector<Holder> List;
        return List;
    }

    // Returns once the holder has ended, so its lock is gone.
    static void LetGo(pid_t Child)
    {
        std::vector<Holder>& List = Holders();
        for (size_t I = 0; I < List.size(); ++I) {
            if (List[I].Pid != Child) continue;
            char Byte = 'r';
            ssize_t Ignored = write(List[I].ReleaseFd, &Byte, 1);
            (void)Ignored;
            close(List[I].ReleaseFd);
            int Status = 0;
            waitpid(Child, &Status, 0);
            List.erase(List.begin() + static_cast<long>(I));
            return;
        }
    }

    // What another node's attempt to lock the file's first byte gets.
    static uint16_t OtherNodeLocks(const char* DosName)
    {
        uint16_t Other = 0;
        EXPECT_EQ(DosOpen(DosName, DosOpenRead, Other), DosOk);
        uint16_t Result = DosLock(Other, false, 0, 1);
        if (Result == DosOk) DosLock(Other, true, 0, 1);
        DosClose(Other);
        return Result;
    }

    static int CountOf(const std::string& Text, const std::string& Part)
    {
        int N = 0;
        for (size_t P = Text.find(Part); P != std::string::npos; P = Text.find(Part, P + 1)) ++N;
        return N;
    }

    std::filesystem::path Home;
    std::filesystem::path Dir;
    std::string Screen;
};

// DOS text lines: each one ends in CR LF.
inline std::string DosLines(const std::vector<std::string>& Lines)
{
    std::string Text;
    for (const std::string& L : Lines) Text += L + "\r\n";
    return Text;
}

// Lines, with some of them (numbered from 1) replaced.
inline std::vector<std::string> WithLines(std::vector<std::string> Lines,
                                          const std::vector<std::pair<int, std::string>>& Changes)
{
    for (const auto& [Number, Text] : Changes) Lines[static_cast<size_t>(Number - 1)] = Text;
    return Lines;
}

// Compares every field of the caller record.
inline void ExpectSameCaller(const CallerRecord& Got, const CallerRecord& Want)
{
    EXPECT_EQ(Got.Name.Std(), Want.Name.Std());
    EXPECT_EQ(Got.City.Std(), Want.City.Std());
    EXPECT_EQ(Got.Phone.Std(), Want.Phone.Std());
    EXPECT_EQ(Got.Menu.Std(), Want.Menu.Std());
    EXPECT_EQ(Got.UserNumber, Want.UserNumber);
    EXPECT_EQ(Got.Security, Want.Security);
    EXPECT_EQ(Got.MinutesAtStart, Want.MinutesAtStart);
    EXPECT_EQ(Got.ConnectSpeed, Want.ConnectSpeed);
    EXPECT_EQ(Got.PortSpeed, Want.PortSpeed);
    EXPECT_EQ(Got.Port, Want.Port);
    EXPECT_EQ(Got.StopBits, Want.StopBits);
    EXPECT_EQ(Got.DataBits, Want.DataBits);
    EXPECT_EQ(Got.LocalMode, Want.LocalMode);
    EXPECT_EQ(Got.UseAnsi, Want.UseAnsi);
    EXPECT_EQ(Got.IbmCharacters, Want.IbmCharacters);
    EXPECT_EQ(Got.NoGraphics, Want.NoGraphics);
    EXPECT_EQ(static_cast<int>(Got.Parity), static_cast<int>(Want.Parity));
    EXPECT_EQ(Got.CommType, Want.CommType);
    EXPECT_EQ(Got.CommHandle, Want.CommHandle);
    EXPECT_EQ(Got.Node.Std(), Want.Node.Std());
}

}  // namespace cfgtest
