// The telnet filter of a socket wire on what a caller's client sends.
//
// Input: one byte seeding where the stream is cut into reads, then the bytes
// the client sends.
//
// Holds: where the reads are cut changes nothing; the replies are whole
// three-byte option answers, at most one per option command received, never
// the same answer twice in a row about one side of an option, and never
// agree to an option the door cannot keep (WILL only for ECHO and
// SUPPRESS-GO-AHEAD, DO only for SUPPRESS-GO-AHEAD); answers that find no
// room are owed at most once for each side of an option, so the stream
// received with no room leaves at most 512 to give; no key byte comes from
// a command: a 0xFF key needs IAC IAC, a stream without IAC reaches the door
// as it is but for Enter (CR NUL, CR LF), which is one CR; what the
// door sends, encoded, reaches a client's filter byte for byte.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/hw/telnet.h"

namespace {

constexpr uint8_t Iac = 255;

struct Heard {
    std::string Keys;
    std::string Reply;
};

// The bytes given in reads of the lengths a small generator picks.
Heard ReceiveInReads(std::string_view Bytes, uint32_t Seed)
{
    TelnetFilter F;
    Heard H;
    size_t At = 0;
    while (At < Bytes.size()) {
        Seed = Seed * 1103515245u + 12345u;
        size_t N = 1 + (Seed >> 16) % 7;
        F.Receive(Bytes.substr(At, N), H.Keys, H.Reply);
        At += N;
    }
    return H;
}

size_t OptionCommands(std::string_view Bytes)
{
    size_t N = 0;
    for (size_t I = 0; I + 1 < Bytes.size(); ++I) {
        uint8_t A = static_cast<uint8_t>(Bytes[I]);
        uint8_t B = static_cast<uint8_t>(Bytes[I + 1]);
        if (A == Iac && B >= 251 && B <= 254) ++N;
    }
    return N;
}

// What a client's plain bytes give the door: Enter as one CR.
std::string PlainKeys(std::string_view Bytes)
{
    std::string Keys;
    bool AfterCr = false;
    for (char C : Bytes) {
        bool Partner = AfterCr && (C == '\0' || C == '\n');
        AfterCr = false;
        if (Partner) continue;
        Keys += C;
        AfterCr = C == '\r';
    }
    return Keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    std::string_view Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);

    TelnetFilter Whole;
    Heard All;
    Whole.Receive(Bytes, All.Keys, All.Reply);
    Heard Cut = ReceiveInReads(Bytes, Data[0]);
    fuzz::Require(Cut.Keys == All.Keys && Cut.Reply == All.Reply, "the cut between reads changed the result",
                  [&] { return fuzz::Hex(All.Keys) + " / " + fuzz::Hex(Cut.Keys); });

    fuzz::Require(All.Reply.size() % 3 == 0, "a reply that is not whole option answers",
                  [&] { return fuzz::Hex(All.Reply); });
    for (size_t I = 0; I < All.Reply.size(); I += 3) {
        uint8_t A = static_cast<uint8_t>(All.Reply[I]);
        uint8_t Verb = static_cast<uint8_t>(All.Reply[I + 1]);
        uint8_t Option = static_cast<uint8_t>(All.Reply[I + 2]);
        fuzz::Require(A == Iac && Verb >= 251 && Verb <= 254, "a reply that is no option answer",
                      [&] { return fuzz::Hex(All.Reply); });
        if (Verb == 251) fuzz::Require(Option == 1 || Option == 3, "agreed to do an option", std::to_string(Option));
        if (Verb == 253) fuzz::Require(Option == 3, "asked the client for an option", std::to_string(Option));
    }
    fuzz::Require(All.Reply.size() / 3 <= OptionCommands(Bytes), "more answers than option commands",
                  [&] { return fuzz::Hex(All.Reply); });
    {
        // WILL and WONT tell this end's side, DO and DONT the client's.
        uint8_t Last[2][256] = {};
        for (size_t I = 0; I < All.Reply.size(); I += 3) {
            uint8_t Verb = static_cast<uint8_t>(All.Reply[I + 1]);
            uint8_t Option = static_cast<uint8_t>(All.Reply[I + 2]);
            uint8_t& Before = Last[Verb >= 253][Option];
            fuzz::Require(Before != Verb, "the same answer twice in a row", [&] { return fuzz::Hex(All.Reply); });
            Before = Verb;
        }
    }
    {
        TelnetFilter Held;
        Heard Now;
        Held.Receive(Bytes, Now.Keys, Now.Reply, 0);
        fuzz::Require(Now.Reply.empty() && Now.Keys == All.Keys, "an answer given without room, or keys changed",
                      [&] { return fuzz::Hex(Now.Reply); });
        std::string Owed;
        Held.Answer(Owed, static_cast<size_t>(-1));
        fuzz::Require(!Held.Owes() && Owed.size() % 3 == 0 && Owed.size() / 3 <= 512, "owed answers unbounded",
                      std::to_string(Owed.size()));
        bool Seen[2][256] = {};
        for (size_t I = 0; I < Owed.size(); I += 3) {
            uint8_t Verb = static_cast<uint8_t>(Owed[I + 1]);
            uint8_t Option = static_cast<uint8_t>(Owed[I + 2]);
            fuzz::Require(!Seen[Verb >= 253][Option], "one side of an option owed twice",
                          [&] { return fuzz::Hex(Owed); });
            Seen[Verb >= 253][Option] = true;
        }
    }

    size_t KeyIacs = 0, SentIacs = 0;
    for (char C : All.Keys) KeyIacs += static_cast<uint8_t>(C) == Iac;
    for (char C : Bytes) SentIacs += static_cast<uint8_t>(C) == Iac;
    fuzz::Require(2 * KeyIacs <= SentIacs, "a 0xFF key not sent as IAC IAC", [&] { return fuzz::Hex(All.Keys); });
    if (SentIacs == 0) fuzz::Require(All.Keys == PlainKeys(Bytes), "plain bytes changed",
                  [&] { return fuzz::Hex(All.Keys); });
    // A subnegotiation (a terminal type, a window size) between plain bytes
    // takes none of them and gives no key.
    {
        std::string Plain, Sub, Tail(Bytes.substr(Bytes.size() / 2));
        for (char C : Bytes.substr(0, Bytes.size() / 4))
            if (static_cast<uint8_t>(C) != Iac) Plain += C;
        for (char C : Bytes.substr(Bytes.size() / 4, Bytes.size() / 2 - Bytes.size() / 4))
            if (static_cast<uint8_t>(C) != Iac) Sub += C;
        std::string With = Plain + "\xff\xfa" + Sub + "\xff\xf0" + Tail;
        TelnetFilter A, B;
        Heard Direct, Around;
        A.Receive(Plain + Tail, Direct.Keys, Direct.Reply);
        B.Receive(With, Around.Keys, Around.Reply);
        fuzz::Require(Around.Keys == Direct.Keys && Around.Reply == Direct.Reply, "a subnegotiation changed the keys",
                      [&] { return fuzz::Hex(With) + ": " + fuzz::Hex(Direct.Keys) + " / " + fuzz::Hex(Around.Keys); });
    }

    // The door's own bytes, as a client's filter takes them.
    std::string Plain = PlainKeys(Bytes);
    std::string NoCr;
    for (char C : Plain)
        if (C != '\r') NoCr += C;
    std::string Encoded;
    TelnetFilter Door;
    fuzz::Require(Door.Encode(reinterpret_cast<const uint8_t*>(NoCr.data()), NoCr.size(), Encoded, SIZE_MAX) ==
                      NoCr.size(),
                  "an encode without limit left bytes", [&] { return fuzz::Hex(NoCr); });
    TelnetFilter Client;
    Heard Back;
    Client.Receive(Encoded, Back.Keys, Back.Reply);
    fuzz::Require(Back.Keys == NoCr && Back.Reply.empty(), "encoded bytes did not come through as they were",
                  [&] { return fuzz::Hex(NoCr) + " / " + fuzz::Hex(Back.Keys); });
    return 0;
}
