// The configuration step on a command line, a tavrix.cfg and a drop file the
// input gives.
//
// Input: command line RS tavrix.cfg RS drop file RS area list (RS is byte
// 0x1E). The drop file is written under every name a configuration may ask
// for (DORINFO1.DEF, DOOR.SYS, DOOR32.SYS, CURRUSER.BBS, CURRUSER.2, also in
// BBS\), the
// configuration also as BIN\NODE2.CFG along PATH; drive C: is the scratch
// directory.
//
// Holds: the step returns or ends with 0 and one of its three messages (or
// the waiting lines of a refused share lock, or the line of a DOOR32.SYS comm
// type the door does not serve), or a run-time error with its
// report; on a return both files are closed, the
// area list names an existing file and the caller's name has no lower-case
// letter.
#include <cstdlib>
#include <string>
#include <vector>

#include "caller/dropfile.h"
#include "door/config.h"
#include "dosfile/share.h"
#include "fuzz_support.h"
#include "records/reset.h"
#include "records/settings.h"

namespace {

std::string Screen;

bool EndsWith(const std::string& Text, const std::string& Tail)
{
    return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("config", Argc, Argv);
    setenv("PATH", (fuzz::ScratchDir() / "BIN").c_str(), 1);
    setenv("TAVRIX_DRIVE_C", fuzz::ScratchDir().c_str(), 1);
    fuzz::StartRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<std::string_view> Part = fuzz::Sections(Data, Size, 4);
    fuzz::InScratch Scratch;
    fuzz::WriteFile("tavrix.cfg", Part[1]);
    fuzz::WriteFile("BIN/NODE2.CFG", Part[1]);
    for (const char* Name : {"DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS", "CURRUSER.BBS", "CURRUSER.2", "BBS/DOOR.SYS",
                             "BBS/DOOR32.SYS", "BBS/CURRUSER.BBS"})
        fuzz::WriteFile(Name, Part[2]);
    fuzz::WriteFile("areas.lst", Part[3]);

    // The words as a BBS would pass them; the run-time joins and splits them
    // again as DOS does.
    std::vector<std::string> Words;
    std::string Word;
    for (char C : Part[0]) {
        if (C == '\0' || static_cast<unsigned char>(C) <= 32) {
            if (!Word.empty()) Words.push_back(Word);
            Word.clear();
        } else {
            Word += C;
        }
    }
    if (!Word.empty()) Words.push_back(Word);
    static char Name[] = "TAVRIX.EXE";
    std::vector<char*> Argv = {Name};
    for (std::string& W : Words) Argv.push_back(W.data());
    Argv.push_back(nullptr);
    RuntimeStart(static_cast<int>(Argv.size() - 1), Argv.data());

    fuzz::FreshMachine(Screen, "");
    InitShare();
    MultiNode = false;
    FossilSwitch = "";
    AreaListName = AreaSelection = SystemName = "";
    CallerInfo = CallerRecord{};
    CallerInfo.LocalMode = true;
    TextFile Drop;
    uint16_t FirstFree = fuzz::FreeHandle();

    int End = fuzz::ExitCodeOf([&] { ReadConfiguration(Drop, CallerInfo); });
    fuzz::RequireKnownEnd(End, {0, 2, 3, 5, 103, 106}, "ReadConfiguration");
    fuzz::RequireReportFits(Screen, End, {2, 3, 5, 103, 106});

    for (int I = 0; I < CallerInfo.Name.Length(); ++I)
        fuzz::Require(CallerInfo.Name[I] < 'a' || CallerInfo.Name[I] > 'z', "a lower-case letter in the caller's name",
                      CallerInfo.Name.Std());
    if (End == -1) {
        fuzz::Require(Screen.empty(), "a configuration step that returned said something", Screen);
        fuzz::Require(!AreaListName.Empty() && DosFileExists(AreaListName.View()), "no area list after the step",
                      AreaListName.Std());
        fuzz::Require(Drop.mode == TextMode::Closed, "the drop file left open");
        fuzz::Require(fuzz::FreeHandle() == FirstFree, "a DOS handle kept after the step returned");
    } else if (End == 0) {
        // A share lock refused on every try (here only the door's own: a
        // drop-file name that reaches the configuration file, cut at a NUL
        // as DOS cuts a name) ends after the waiting lines.
        bool Told = EndsWith(Screen, ".CFG File not found!\r\n") ||
                    EndsWith(Screen, "Door file not found. Check your .CFG file\r\n") ||
                    EndsWith(Screen, "Check line 2 of .CFG file. Incorrect format!\r\n") ||
                    EndsWith(Screen, "Waiting to access file 33\r\n") ||
                    ((CallerInfo.CommType < 0 || CallerInfo.CommType > 2) &&
                     EndsWith(Screen, "DOOR32.SYS comm type " + std::to_string(CallerInfo.CommType) +
                                          ": the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"));
        fuzz::Require(Told, "an orderly end without its message", Screen);
    }

    // What the program's end would have released.
    if (Drop.mode != TextMode::Closed) Close(Drop);
    DoorResetForTest();
    fuzz::Require(fuzz::FreeHandle() == FirstFree, "a DOS handle kept after the step ended");
    return 0;
}
