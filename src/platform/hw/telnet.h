// The telnet filter a socket wire may use: the caller's telnet stream in, key
// bytes out; the door's bytes in, the telnet stream out.
//
// The wire offers to echo and to suppress go-ahead, which puts a plain
// telnet client in character mode. Every IAC sequence the client sends is
// answered where telnet wants an answer and never reaches the door; Enter,
// which a client sends as CR NUL or CR LF, reaches it as CR. An answer goes
// only to a change of an option's state, or once to refuse an option, so
// what a client can make the filter owe is bounded whatever it sends. No
// I/O here: the wire hands in what it read and sends what comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/wire_filter.h"

class TelnetFilter : public WireFilter {
public:
    TelnetFilter();

    // The opening offer, IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD; the
    // client's DO for each is then taken as agreement and not answered.
    std::string Offer();

    // One read from the socket, cut anywhere: the key bytes for the door are
    // appended to keys, the answers to send back to reply while fewer than
    // room bytes were added to it (so at most room + 2). The answers that
    // find no room are owed, and wait in order for Answer.
    void Receive(std::string_view bytes, std::string& keys, std::string& reply,
                 size_t room = static_cast<size_t>(-1));
    // Owed answers appended to reply, oldest first, while fewer than room
    // bytes were added; each tells its option's state as it is by then.
    void Answer(std::string& reply, size_t room);
    bool Owes() const { return owedCount_ != 0; }

    // What the door sends, as it goes on the socket: 0xFF doubled, onto out
    // until it has grown by room; a doubled 0xFF may take it one past.
    size_t Plain(const uint8_t* bytes, size_t n) const override;
    size_t Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room) override;

    // As a filter of a socket wire: the offer first, the answers owed when
    // room comes back.
    std::string Opening() override { return Offer(); }
    void Decode(const uint8_t* bytes, size_t n, std::string& up, std::string& answers, size_t room) override;
    bool Release(std::string& out, size_t room) override;
    bool Keeps() const override { return Owes(); }

private:
    // One side of an option, as RFC 1143 keeps it: an answer is sent only
    // when it changes the state, so two ends never loop on agreements.
    enum class Side : uint8_t { No, Yes, WantYes };
    // Whose side of an option an answer is about.
    enum Party : uint8_t { Us = 0, Him = 1 };

    void AfterIac(uint8_t byte, std::string& keys);
    void Data(uint8_t byte, std::string& keys);
    void Command(uint8_t verb, uint8_t option);
    // The client's DO or WILL (on), DONT or WONT (off) for one side of an
    // option; on is allowed only where this end wants it.
    void AskedOn(Party party, uint8_t option, bool allowed);
    void AskedOff(Party party, uint8_t option);
    // An answer about one side of an option is due: given now while there
    // is room and nothing owed before it, owed otherwise.
    void Due(Party party, uint8_t option);
    void Give(Party party, uint8_t option, std::string& reply);

    enum class State : uint8_t {
        Data,       // plain bytes
        Iac,        // IAC seen
        Verb,       // IAC WILL/WONT/DO/DONT seen, the option comes next
        Sub,        // inside IAC SB ... IAC SE
        SubIac,     // IAC seen inside a subnegotiation
    };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool afterCr_ = false;      // a NUL or LF now belongs to the Enter just given
    Side us_[256] = {};         // options on our side (we echo, we suppress GA)
    Side him_[256] = {};        // options on the client's side
    // The last answer given about each side of each option (0: none): the
    // same answer is never given twice in a row, so a refusal goes once
    // however often the client asks.
    uint8_t given_[2][256] = {};
    // Where Receive puts the answers it gives at once, and their room.
    std::string* reply_ = nullptr;
    size_t replyStart_ = 0;
    size_t replyRoom_ = 0;
    // Answers owed, oldest first: each side of an option at most once, so
    // the queue never holds more than 512, whatever the client sends.
    uint16_t owed_[512] = {};
    bool isOwed_[2][256] = {};
    size_t owedHead_ = 0;
    size_t owedCount_ = 0;
};
