// The COM port table with a port.dat the input gives.
//
// Input: the file's bytes.
//
// Holds: a file of fewer than 48 bytes ends the door with run-time error
// 100 and one of 48 or more is applied; no byte after the 48th counts;
// every port's IRQ is one a digit can give and its vector is the one the
// PC's interrupt controllers raise for that IRQ; the file is closed again.
#include <string>

#include "comm/porttable.h"
#include "fuzz_support.h"
#include "records/reset.h"

namespace {

std::string Screen;

struct Table {
    int16_t Base[9];
    uint8_t Vector[9];
    uint8_t Irq[9];
    bool operator==(const Table& O) const
    {
        for (int P = 1; P <= 8; ++P)
            if (Base[P] != O.Base[P] || Vector[P] != O.Vector[P] || Irq[P] != O.Irq[P]) return false;
        return true;
    }
};

Table Load(std::string_view Bytes, int& End)
{
    fuzz::InScratch Scratch;
    fuzz::WriteFile("port.dat", Bytes);
    DoorResetForTest();
    Screen.clear();
    uint16_t FirstFree = fuzz::FreeHandle();
    End = fuzz::ExitCodeOf([] { LoadPortTable(); });
    if (End == -1) fuzz::Require(fuzz::FreeHandle() == FirstFree, "port.dat left open");
    Table T;
    for (int P = 0; P <= 8; ++P) {
        T.Base[P] = PortBase[P];
        T.Vector[P] = PortVector[P];
        T.Irq[P] = PortIrq[P];
    }
    DoorResetForTest();
    return T;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    fuzz::MakeScratchDir("portdat", Argc, Argv);
    fuzz::StartRuntime();
    DosCaptureStdOut(&Screen);
    AttachStandardHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    int End = 0;
    Table Got = Load(Bytes, End);
    fuzz::RequireKnownEnd(End, {100}, "LoadPortTable");
    fuzz::RequireReportFits(Screen, End, {100});
    fuzz::Require((End == 100) == (Size < 48), "a short port.dat not told from a whole one",
                  std::to_string(Size) + " bytes, end " + std::to_string(End));
    if (End != -1) return 0;

    for (int P = 1; P <= 8; ++P) {
        uint8_t Irq = Got.Irq[P];
        uint8_t Vector = static_cast<uint8_t>(Irq < 8 ? 8 + Irq : 0x70 + Irq - 8);
        fuzz::Require(Irq <= 9, "an IRQ no digit gives", std::to_string(Irq));
        fuzz::Require(Got.Vector[P] == Vector, "a vector that is not the IRQ's",
                      "COM" + std::to_string(P) + " IRQ " + std::to_string(Irq) + " vector " +
                          std::to_string(Got.Vector[P]));
    }
    if (Size > 48) {
        int Short = 0;
        fuzz::Require(Load(Bytes.substr(0, 48), Short) == Got && Short == -1, "a byte after the 48th counted");
    }
    return 0;
}
