// The telnet filter of a socket wire: option negotiation (RFC 854, 857, 858,
// with RFC 1143's rule against answer loops), command stripping, Enter as CR.
#include "platform/hw/telnet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Telnet bytes and the options the filter knows by name.
constexpr uint8_t Se = 240;     // end of subnegotiation
constexpr uint8_t Sb = 250;     // start of subnegotiation
constexpr uint8_t Will = 251;
constexpr uint8_t Wont = 252;
constexpr uint8_t Do = 253;
constexpr uint8_t Dont = 254;
constexpr uint8_t Iac = 255;    // interpret as command
constexpr uint8_t OptEcho = 1;
constexpr uint8_t OptSga = 3;   // suppress go-ahead

// Options this end turns on for itself: it echoes what the caller types, and
// sends no go-ahead, which together make a client send each key at once.
bool WeOffer(uint8_t option) { return option == OptEcho || option == OptSga; }

// Options the client may turn on for its side. A client that echoes as well
// would double every key; its suppressing go-ahead is what full duplex wants.
bool HeMay(uint8_t option) { return option == OptSga; }

void Say(std::string& reply, uint8_t verb, uint8_t option)
{
    reply += static_cast<char>(Iac);
    reply += static_cast<char>(verb);
    reply += static_cast<char>(option);
}

}  // namespace

TelnetFilter::TelnetFilter() { passes_[Iac] = false; }

std::string TelnetFilter::Offer()
{
    std::string offer;
    for (uint8_t option : {OptEcho, OptSga}) {
        if (us_[option] != Side::No) continue;
        us_[option] = Side::WantYes;
        Say(offer, Will, option);
    }
    return offer;
}

void TelnetFilter::Receive(std::string_view bytes, std::string& keys, std::string& reply, size_t room)
{
    reply_ = &reply;
    replyStart_ = reply.size();
    replyRoom_ = room;
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (byte == Iac)
                state_ = State::Iac;
            else
                Data(byte, keys);
            break;
        case State::Iac:
            AfterIac(byte, keys);
            break;
        case State::Verb:
            state_ = State::Data;
            Command(verb_, byte);
            break;
        case State::Sub:
            if (byte == Iac) state_ = State::SubIac;
            break;
        case State::SubIac:
            if (byte == Se) {
                state_ = State::Data;
            } else if (byte == Iac) {
                state_ = State::Sub;
            } else {
                // A subnegotiation cut off by another command: it ends here,
                // and the command counts, rather than swallowing every key
                // that follows.
                AfterIac(byte, keys);
            }
            break;
        }
    }
    reply_ = nullptr;
}

void TelnetFilter::Answer(std::string& reply, size_t room)
{
    size_t start = reply.size();
    while (owedCount_ != 0 && reply.size() - start < room) {
        uint16_t entry = owed_[owedHead_];
        owedHead_ = (owedHead_ + 1) % (sizeof owed_ / sizeof owed_[0]);
        --owedCount_;
        Party party = static_cast<Party>(entry >> 8);
        uint8_t option = static_cast<uint8_t>(entry & 0xFF);
        isOwed_[party][option] = false;
        Give(party, option, reply);
    }
}

void TelnetFilter::Due(Party party, uint8_t option)
{
    if (owedCount_ == 0 && reply_->size() - replyStart_ < replyRoom_) {
        Give(party, option, *reply_);
        return;
    }
    if (isOwed_[party][option]) return;
    isOwed_[party][option] = true;
    size_t size = sizeof owed_ / sizeof owed_[0];
    owed_[(owedHead_ + owedCount_) % size] = static_cast<uint16_t>(party << 8 | option);
    ++owedCount_;
}

// The answer tells the side's state as it stands: a change agreed to, or a
// refusal, which leaves it off.
void TelnetFilter::Give(Party party, uint8_t option, std::string& reply)
{
    uint8_t verb;
    if (party == Us) verb = us_[option] == Side::No ? Wont : Will;
    else verb = him_[option] == Side::Yes ? Do : Dont;
    if (given_[party][option] == verb) return;
    given_[party][option] = verb;
    Say(reply, verb, option);
}

void TelnetFilter::AfterIac(uint8_t byte, std::string& keys)
{
    state_ = State::Data;
    if (byte == Iac) {
        Data(byte, keys);
    } else if (byte >= Will) {
        verb_ = byte;
        state_ = State::Verb;
    } else if (byte == Sb) {
        state_ = State::Sub;
    }
    // NOP, GA, AYT, IP, DM and the rest ask nothing the door could act on.
}

// Enter comes as CR NUL or CR LF (RFC 854); the second byte may come in the
// next read, so the CR is given at once and its partner dropped when it comes.
void TelnetFilter::Data(uint8_t byte, std::string& keys)
{
    if (afterCr_) {
        afterCr_ = false;
        if (byte == 0 || byte == 10) return;
    }
    keys += static_cast<char>(byte);
    afterCr_ = byte == 13;
}

// The client asks for a change or confirms one this end asked for. A request
// that matches the state already in force is not answered, and an option
// refused once is not refused again.
void TelnetFilter::Command(uint8_t verb, uint8_t option)
{
    switch (verb) {
    case Do: AskedOn(Us, option, WeOffer(option)); break;
    case Dont: AskedOff(Us, option); break;
    case Will: AskedOn(Him, option, HeMay(option)); break;
    case Wont: AskedOff(Him, option); break;
    default: break;
    }
}

// An option this end allows is agreed to when it was off, and taken as
// agreement when this end asked for it; any other is refused.
void TelnetFilter::AskedOn(Party party, uint8_t option, bool allowed)
{
    if (!allowed) {
        Due(party, option);
        return;
    }
    Side& side = party == Us ? us_[option] : him_[option];
    Side was = side;
    side = Side::Yes;
    if (was == Side::No) Due(party, option);
}

// Off is always agreed to; only an option that was on is answered.
void TelnetFilter::AskedOff(Party party, uint8_t option)
{
    Side& side = party == Us ? us_[option] : him_[option];
    Side was = side;
    side = Side::No;
    if (was == Side::Yes) Due(party, option);
}

void TelnetFilter::Decode(const uint8_t* bytes, size_t n, std::string& up, std::string& answers, size_t room)
{
    Receive(std::string_view(reinterpret_cast<const char*>(bytes), n), up, answers, room);
}

bool TelnetFilter::Release(std::string& out, size_t room)
{
    if (!Owes()) return false;
    size_t before = out.size();
    Answer(out, room);
    return out.size() != before;
}

size_t TelnetFilter::Plain(const uint8_t* bytes, size_t n) const
{
    const void* iac = std::memchr(bytes, Iac, n);
    return iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - bytes) : n;
}

// Runs between 0xFFs copied whole, up to the byte that fills out.
size_t TelnetFilter::Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room)
{
    const size_t limit = room < SIZE_MAX - out.size() ? out.size() + room : SIZE_MAX;
    size_t i = 0;
    while (i < n) {
        size_t used = out.size();
        size_t run = std::min(n - i, used < limit ? limit - used : 1);
        const void* iac = std::memchr(bytes + i, Iac, run);
        if (iac) run = static_cast<size_t>(static_cast<const uint8_t*>(iac) - (bytes + i));
        out.append(reinterpret_cast<const char*>(bytes + i), run);
        i += run;
        if (iac) {
            out += static_cast<char>(Iac);
            out += static_cast<char>(Iac);
            ++i;
        }
        if (out.size() >= limit) break;
    }
    return i;
}
