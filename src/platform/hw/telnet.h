// The telnet filter a socket wire may use: the caller's telnet stream in, key
// bytes out; the door's bytes in, the telnet stream out.
//
// The wire offers to echo and to suppress go-ahead, which puts a plain
// telnet client in character mode. Every IAC sequence the client sends is
// answered where telnet wants an answer and never reaches the door; Enter,
// which a client sends as CR NUL or CR LF, reaches it as CR. No I/O here:
// the wire hands in what it read and sends what comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TelnetFilter {
public:
    // The opening offer, IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD; the
    // client's DO for each is then taken as agreement and not answered.
    std::string Offer();

    // One read from the socket, cut anywhere: the key bytes for the door are
    // appended to keys, the answers to send back to reply.
    void Receive(std::string_view bytes, std::string& keys, std::string& reply);

    // What the door sends, as it goes on the socket: 0xFF doubled.
    static void Encode(std::string_view bytes, std::string& out);
    // The same for a buffer that is flushed when it reaches limit bytes: it
    // stops after the byte that brings out to the limit (always taking at
    // least one byte) and returns how many bytes it took.
    static size_t Encode(std::string_view bytes, std::string& out, size_t limit);
    // The same into a buffer that holds used bytes and has room for two
    // more than the larger of used and limit; used grows by what was added.
    static size_t Encode(std::string_view bytes, uint8_t* out, size_t& used, size_t limit);

private:
    // One side of an option, as RFC 1143 keeps it: an answer is sent only
    // when it changes the state, so two ends never loop on agreements.
    enum class Side : uint8_t { No, Yes, WantYes };

    void AfterIac(uint8_t byte, std::string& keys);
    void Data(uint8_t byte, std::string& keys);
    void Command(uint8_t verb, uint8_t option, std::string& reply);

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
};
