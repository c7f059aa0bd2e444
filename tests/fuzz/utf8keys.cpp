// A caller's UTF-8 keys on a line wired with ,utf8, as the door gets them.
//
// Input: one byte seeding where the stream is cut into reads, then the bytes
// the caller's terminal sends.
//
// Holds: where the reads are cut changes nothing; no read gives more keys
// than it had bytes; the keys below 128 are the stream's ASCII bytes, all of
// them and in order, so no byte of a sequence is ever a key of its own;
// there is at most one key of 128 to 255 for each lead byte; such a key
// sent back as its glyph is that key again; and any bytes the door could
// send, as their glyphs, come back as those bytes.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/hw/utf8.h"
#include "platform/hw/video.h"

namespace {

std::string Decode(std::string_view Bytes, uint32_t Seed)
{
    Utf8Keys D;
    std::string Keys;
    size_t At = 0;
    while (At < Bytes.size()) {
        size_t N = Bytes.size() - At;
        if (Seed != 0) {
            Seed = Seed * 1103515245u + 12345u;
            N = 1 + (Seed >> 16) % 7;
            if (N > Bytes.size() - At) N = Bytes.size() - At;
        }
        std::string Out(N, '\0');
        size_t Got = D.Decode(reinterpret_cast<const uint8_t*>(Bytes.data() + At), N,
                              reinterpret_cast<uint8_t*>(Out.data()));
        fuzz::Require(Got <= N, "more keys than bytes read", std::to_string(Got) + " of " + std::to_string(N));
        Keys.append(Out, 0, Got);
        At += N;
    }
    return Keys;
}

// ASCII as it is, the rest as its glyph.
std::string AsGlyphs(std::string_view Keys)
{
    std::string Text;
    for (char C : Keys) {
        uint8_t B = static_cast<uint8_t>(C);
        if (B < 128) Text += C;
        else Text += Cp437Glyph(B);
    }
    return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    std::string_view Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);

    std::string Keys = Decode(Bytes, 0);
    std::string Cut = Decode(Bytes, Data[0] | 0x100u);
    fuzz::Require(Cut == Keys, "the cut between reads changed the keys", fuzz::Hex(Keys) + " / " + fuzz::Hex(Cut));

    std::string Ascii, KeyAscii;
    size_t Leads = 0, High = 0;
    for (char C : Bytes) {
        uint8_t B = static_cast<uint8_t>(C);
        if (B < 128) Ascii += C;
        Leads += B >= 0xC2 && B <= 0xF4;
    }
    for (char C : Keys) {
        if (static_cast<uint8_t>(C) < 128) KeyAscii += C;
        else ++High;
    }
    fuzz::Require(KeyAscii == Ascii, "ASCII lost, or a key below 128 from a sequence", fuzz::Hex(KeyAscii));
    fuzz::Require(High <= Leads, "more keys than characters", std::to_string(High) + " for " + std::to_string(Leads));

    fuzz::Require(Decode(AsGlyphs(Keys), 0) == Keys, "a key's glyph is not that key", fuzz::Hex(Keys));
    fuzz::Require(Decode(AsGlyphs(Bytes), 0) == std::string(Bytes), "the door's bytes as glyphs did not come back",
                  fuzz::Hex(Bytes));
    return 0;
}
