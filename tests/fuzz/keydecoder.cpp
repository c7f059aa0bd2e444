// The keyboard's escape decoder on host bytes the input gives.
//
// Input: one byte naming the marker, then host key bytes; each marker byte
// stands for the ESC wait running out at that point.
//
// Holds: what comes out is a stream of BIOS keys, a 0 always followed by a
// scan code the PC has (never a 0 left without one, never an LF); at most
// two bytes per host byte; a time-out leaves nothing pending; whatever came
// before, the sysop's F1 typed afterwards (ESC O P, or ESC [ 1 1 ~) is
// always F1 and a plain key after it is that key; a terminal's report (a
// CSI with private parameters, an OSC string ended by BEL or ESC \, a DCS
// string) that comes between typed keys gives no key and takes none.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/hw/keyboard.h"

namespace {

bool KnownScan(uint8_t Scan)
{
    switch (Scan) {
    case 3:                                        // Ctrl-@
    case 59: case 60: case 61: case 62: case 63:   // F1 to F5
    case 64: case 65: case 66: case 67: case 68:   // F6 to F10
    case 71: case 72: case 73: case 75: case 77:   // Home, Up, PgUp, Left, Right
    case 79: case 80: case 81: case 82: case 83:   // End, Down, PgDn, Ins, Del
        return true;
    default:
        return false;
    }
}

// Keys given out so far, and whether a 0 waits for its scan code.
struct KeyStream {
    std::string Bytes;
    bool ScanDue = false;
    void Take(const uint8_t* Out, int N, const char* Where)
    {
        fuzz::Require(N >= 0 && N <= 2, "more than two BIOS bytes at once", Where);
        for (int I = 0; I < N; ++I) {
            uint8_t B = Out[I];
            if (ScanDue) {
                fuzz::Require(KnownScan(B), "a scan code the PC has no key for", std::to_string(B));
                ScanDue = false;
            } else {
                fuzz::Require(B != 10, "an LF given as a key");
                ScanDue = B == 0;
            }
            Bytes += static_cast<char>(B);
        }
        fuzz::Require(!ScanDue, "a 0 given without its scan code", Where);
    }
};

std::string Feed(KeyDecoder& D, KeyStream& S, std::string_view Host)
{
    size_t Before = S.Bytes.size();
    uint8_t Out[2];
    for (char C : Host) S.Take(Out, D.Feed(static_cast<uint8_t>(C), Out), "Feed");
    return S.Bytes.substr(Before);
}

}  // namespace

// Keys typed, a report from the terminal between them: the same keys as
// without the report. The typed part before it has no ESC and does not end
// in CR (an LF after a report is a key of its own).
void ReportsGiveNoKeys(std::string_view Bytes)
{
    if (Bytes.size() < 4) return;
    size_t Cut = Bytes.size() / 3;
    std::string Before;
    for (char C : Bytes.substr(0, Cut))
        if (C != '\x1b') Before += C;
    while (!Before.empty() && Before.back() == '\r') Before.pop_back();
    std::string Body;
    for (char C : Bytes.substr(Cut, Cut))
        if (static_cast<uint8_t>(C) >= 0x20 && C != 0x7f) Body += C;
    std::string Params;
    for (char C : Body)
        if ((C >= '0' && C <= '9') || C == ';') Params += C;
    std::string After(Bytes.substr(2 * Cut));
    uint8_t Final = static_cast<uint8_t>(0x40 + static_cast<uint8_t>(Bytes[0]) % 0x3f);
    const std::string Reports[] = {
        "\x1b[?" + Params + static_cast<char>(Final),
        "\x1b[>" + Params + static_cast<char>(Final),
        "\x1b]" + Body + "\x07",
        "\x1b]" + Body + "\x1b\\",
        "\x1bP" + Body + "\x1b\\",
    };
    KeyDecoder Plain;
    KeyStream PlainKeys;
    std::string Want = Feed(Plain, PlainKeys, Before + After);
    for (const std::string& Report : Reports) {
        KeyDecoder D;
        KeyStream S;
        std::string Got = Feed(D, S, Before + Report + After);
        fuzz::Require(Got == Want, "a terminal report changed the keys",
                      fuzz::Hex(Before + Report + After) + ": " + fuzz::Hex(Want) + " / " + fuzz::Hex(Got));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    ReportsGiveNoKeys(std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1));
    uint8_t Marker = Data[0];
    KeyDecoder D;
    KeyStream S;
    uint8_t Out[2];
    for (size_t I = 1; I < Size; ++I) {
        if (Data[I] == Marker) {
            S.Take(Out, D.Timeout(Out), "Timeout");
            fuzz::Require(!D.Pending(), "a sequence still pending after the time-out");
        } else {
            S.Take(Out, D.Feed(Data[I], Out), "Feed");
        }
    }

    // The sysop's keys get through whatever the line left behind: at most
    // the ESC key typed before them comes first.
    for (std::string_view F1 : {std::string_view("\x1bOP"), std::string_view("\x1b[11~")}) {
        KeyDecoder Copy = D;
        KeyStream CopyStream;
        std::string Got = Feed(Copy, CopyStream, F1);
        bool IsF1 = Got == std::string("\0\x3b", 2) || Got == std::string("\x1b\0\x3b", 3);
        fuzz::Require(IsF1, "F1 not read as F1 after this input", fuzz::Hex(Got));
        fuzz::Require(Feed(Copy, CopyStream, "a") == "a", "a key after F1 not read as itself");
    }
    S.Take(Out, D.Timeout(Out), "Timeout");
    fuzz::Require(!D.Pending(), "a sequence still pending after the time-out");
    return 0;
}
