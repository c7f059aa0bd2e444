// The ANSI.SYS filter on what the door writes to a terminal: the local
// console's, or a caller's behind a line.
//
// Input: one byte (bit 0: a UTF-8 terminal; bit 1: NUL is a line's padding;
// the rest seeds where the writes are cut), then the bytes written.
//
// Holds: where the writes are cut changes nothing; every byte written shows
// as exactly one character or passes inside a sequence; an ESC reaches the
// terminal only at the start of ESC [ with digits and ';' and one of m H f A
// B C D s u J K, at most 32 bytes long; no other control byte reaches it but
// BEL, BS, TAB, LF and CR, and NUL where it is padding; on a UTF-8 terminal
// the rest is well-formed UTF-8 with no C1 control and no DEL; nothing is
// held after the flush.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/hw/ansifilter.h"

namespace {

bool Final(uint8_t B)
{
    switch (B) {
    case 'm': case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 's': case 'u': case 'J': case 'K':
        return true;
    default:
        return false;
    }
}

std::string Filtered(std::string_view Bytes, bool Utf8, AnsiFilter::Nul Nul, uint32_t Seed)
{
    AnsiFilter F(Utf8, Nul);
    std::string Out;
    size_t At = 0;
    while (At < Bytes.size()) {
        size_t N = Bytes.size() - At;
        if (Seed != 0) {
            Seed = Seed * 1103515245u + 12345u;
            N = 1 + (Seed >> 16) % 9;
        }
        F.Filter(Bytes.substr(At, N), Out);
        At += N;
    }
    Out += F.Flush();
    fuzz::Require(!F.Holding(), "bytes held after the flush");
    return Out;
}

// Checks Out and gives the number of characters it shows, a sequence
// counting as its bytes.
size_t Characters(const std::string& Out, bool Utf8, AnsiFilter::Nul Nul)
{
    size_t Count = 0;
    size_t I = 0;
    while (I < Out.size()) {
        uint8_t B = static_cast<uint8_t>(Out[I]);
        if (B == 27) {
            size_t J = I + 1;
            fuzz::Require(J < Out.size() && Out[J] == '[', "an ESC that starts no CSI", fuzz::Hex(Out.substr(I, 8)));
            ++J;
            while (J < Out.size() && ((Out[J] >= '0' && Out[J] <= '9') || Out[J] == ';')) ++J;
            fuzz::Require(J < Out.size() && Final(static_cast<uint8_t>(Out[J])), "a CSI the PC console does not act on",
                          fuzz::Hex(Out.substr(I, J - I + 1)));
            fuzz::Require(J - I + 1 <= 32, "a sequence longer than the console takes", fuzz::Hex(Out.substr(I, J - I + 1)));
            Count += J - I + 1;
            I = J + 1;
            continue;
        }
        if (B < 32) {
            fuzz::Require(B == 7 || B == 8 || B == 9 || B == 10 || B == 13 || (B == 0 && Nul == AnsiFilter::Nul::Padding),
                          "a control byte passed", std::to_string(B));
            ++Count;
            ++I;
            continue;
        }
        if (B < 127) {
            ++Count;
            ++I;
            continue;
        }
        fuzz::Require(Utf8, "a byte outside ASCII on a terminal without UTF-8", std::to_string(B));
        size_t Len = B >= 0xF0 && B < 0xF5 ? 4 : B >= 0xE0 ? 3 : B >= 0xC2 && B < 0xE0 ? 2 : 0;
        fuzz::Require(Len != 0 && B < 0xF5 && I + Len <= Out.size(), "not UTF-8", fuzz::Hex(Out.substr(I, 4)));
        uint32_t Cp = B & (Len == 2 ? 0x1F : Len == 3 ? 0x0F : 0x07);
        for (size_t K = 1; K < Len; ++K) {
            uint8_t C = static_cast<uint8_t>(Out[I + K]);
            fuzz::Require((C & 0xC0) == 0x80, "not UTF-8", fuzz::Hex(Out.substr(I, Len)));
            Cp = (Cp << 6) | (C & 0x3F);
        }
        uint32_t Least = Len == 2 ? 0x80 : Len == 3 ? 0x800 : 0x10000;
        fuzz::Require(Cp >= Least && Cp <= 0x10FFFF && (Cp < 0xD800 || Cp > 0xDFFF), "not UTF-8",
                      fuzz::Hex(Out.substr(I, Len)));
        fuzz::Require(Cp > 0x9F, "a C1 control or DEL passed", std::to_string(Cp));
        ++Count;
        I += Len;
    }
    return Count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    bool Utf8 = Data[0] & 1;
    AnsiFilter::Nul Nul = Data[0] & 2 ? AnsiFilter::Nul::Padding : AnsiFilter::Nul::Blank;
    std::string_view Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);

    std::string Whole = Filtered(Bytes, Utf8, Nul, 0);
    std::string Cut = Filtered(Bytes, Utf8, Nul, Data[0] | 0x100u);
    fuzz::Require(Cut == Whole, "the cut between writes changed the output", fuzz::Hex(Whole) + " / " + fuzz::Hex(Cut));
    size_t Shown = Characters(Whole, Utf8, Nul);
    fuzz::Require(Shown == Bytes.size(), "a byte lost or doubled",
                  std::to_string(Bytes.size()) + " bytes gave " + std::to_string(Shown));
    return 0;
}
