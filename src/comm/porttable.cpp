// The COM port table and its port.dat overrides.
#include "comm/porttable.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/rtl/recfile.h"
#include "platform/rtl/runtime.h"
#include "records/reset.h"

int16_t PortBase[9];
uint8_t PortVector[9];
uint8_t PortIrq[9];

namespace {

// COM1 to COM4 as the PC's BIOS knows them; COM5 to COM8 have no standard
// place and start as COM1.
constexpr int16_t BuiltInBase[9] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x3F8, 0x3F8, 0x3F8};
constexpr uint8_t BuiltInVector[9] = {0, 0x0C, 0x0B, 0x0C, 0x0B, 0x0C, 0x0C, 0x0C, 0x0C};
constexpr uint8_t BuiltInIrq[9] = {0, 4, 3, 4, 3, 4, 4, 4, 4};

void SetBuiltIns()
{
    std::copy(std::begin(BuiltInBase), std::end(BuiltInBase), PortBase);
    std::copy(std::begin(BuiltInVector), std::end(BuiltInVector), PortVector);
    std::copy(std::begin(BuiltInIrq), std::end(BuiltInIrq), PortIrq);
}

// The table holds the built-in values from program load on.
const bool BuiltInsSet = (SetBuiltIns(), true);

constexpr uint16_t PortRecordSize = 6;
constexpr int PortTextSize = 4;

RecordFile PortFile;

// The built-in table back, and port.dat closed where a short file stopped
// the program halfway through it.
void ResetPortTable()
{
    if (PortFile.open) Close(PortFile);
    SetBuiltIns();
}
const bool ResetAdded = AddModuleReset(ResetPortTable);

// The vector UartOpen hooks must be the one the IRQ raises: the first 8259
// puts IRQ 0 to 7 at vectors 8 to 15, an AT's second one IRQ 8 to 15 at
// vectors 0x70 to 0x77.
uint8_t IrqVector(int32_t Irq)
{
    return static_cast<uint8_t>(Irq < 8 ? 8 + Irq : 0x70 + (Irq - 8));
}

}  // namespace

bool LoadPortTable()
{
    // The file to mend where a UART's base or IRQ is wrong, whether or not
    // it exists.
    MachineNamePortTable(PortFileName);
    // Any refusal to open the file (missing, a directory, no read access)
    // leaves the built-in table, without a word; reading it then fails only
    // on a short file.
    uint16_t Probe = 0;
    if (DosOpen(PortFileName, DosOpenRead, Probe) != DosOk) return false;
    DosClose(Probe);

    Assign(PortFile, PortFileName);
    Reset(PortFile, PortRecordSize, RecordAccess::ReadOnly);
    for (int Port = 1; Port <= 8; ++Port) {
        char Record[PortRecordSize];
        Read(PortFile, Record);

        // The text field holds four bytes; a longer length counts them all.
        int Length = static_cast<uint8_t>(Record[0]);
        if (Length > PortTextSize) Length = PortTextSize;
        int32_t Value = 0;
        if (Val(std::string_view(Record + 1, static_cast<size_t>(Length)), Value) == 0)
            PortBase[Port] = static_cast<int16_t>(Value);

        // Only a digit converts as a one-character number.
        if (Val(std::string_view(Record + 5, 1), Value) == 0) {
            PortIrq[Port] = static_cast<uint8_t>(Value);
            PortVector[Port] = IrqVector(Value);
        }
    }
    Close(PortFile);
    return true;
}
