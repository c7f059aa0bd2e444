// A line's protocols as filters stacked on its descriptor, and the stack.
//
// A host wire moves bytes between its descriptor and the door. What the
// line speaks besides (telnet, a UTF-8 terminal's keys, the caller's
// terminal behind ANSI.SYS) is a filter on top that does no I/O: it turns
// what came from below (nearer the host) into what goes up, and what comes
// from above (nearer the door) into what goes down, and keeps what has to
// wait. Filters stack as the wiring chooses them, the first nearest
// the descriptor; the wire hands the stack what it read and gives the host
// what comes out at the bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WireFilter {
public:
    WireFilter() { passes_.fill(true); }
    virtual ~WireFilter() = default;

    // ---- toward the host

    // The byte goes down as it is while the filter holds nothing.
    bool Passes(uint8_t byte) const { return passes_[byte]; }
    // How many of the first n bytes go down as they are, while it holds
    // nothing.
    virtual size_t Plain(const uint8_t* bytes, size_t n) const;
    // Something waits in the filter (a sequence not ended, text that found
    // no room): the next bytes go through it, behind what it holds.
    virtual bool Holding() const { return false; }
    // Of what it holds, bytes that wait for room alone (text that found
    // none, answers owed): Release gives them without the door's next byte.
    virtual bool Keeps() const { return false; }
    // Bytes from above onto out, which is full once it has grown by room:
    // takes at least one byte (where n is not 0) and stops at the one that
    // fills it; returns how many it took. What a filter gives for them past
    // room it keeps for Release, or it gives at most two bytes past room.
    virtual size_t Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room) = 0;
    // Room came back: what it kept or owes onto out while out has grown by
    // fewer than room bytes; whether it gave anything.
    virtual bool Release(std::string& out, size_t room);
    // The door ends: what it holds unfinished is to go as it stands (a
    // sequence never ended is text), through Release.
    virtual void Finish() {}
    // The call is gone: what it kept for the host goes with it.
    virtual void Drop() {}

    // ---- toward the door

    // What it says first, before anything of the door's (telnet's offer).
    virtual std::string Opening() { return {}; }
    // One read from below, cut anywhere: what goes up onto up (never more
    // bytes than came in), answers to send down onto answers while fewer
    // than room bytes were added; answers that find no room are owed, and
    // go in order through Release.
    virtual void Decode(const uint8_t* bytes, size_t n, std::string& up, std::string& answers, size_t room);

protected:
    // Set by a filter that changes some bytes on their way down.
    std::array<bool, 256> passes_;
};

// The filters of one line, the first nearest the host, in front of its
// output: the bytes waiting for the host, full at a capacity. The door's
// bytes go down through every filter onto it; what a filter gives that the
// one below has no room for yet waits in the stack, ahead of anything later.
class WireStack {
public:
    WireStack(std::string& output, size_t capacity) : out_(output), capacity_(capacity) { passes_.fill(true); }

    // On top of those stacked before, before the line carries anything;
    // what it says first, encoded by those below, onto answers.
    void Push(std::unique_ptr<WireFilter> filter, std::string& answers);
    bool Empty() const { return filters_.empty(); }

    // The byte goes through every filter as it is, while none holds
    // anything.
    bool Passes(uint8_t byte) const { return passes_[byte]; }
    bool Holding() const;
    // Bytes wait in the stack for room alone, as WireFilter::Keeps: the host
    // takes them through Release, whether the door sends more or not.
    bool Keeps() const;
    // The door's bytes onto the output, as Encode takes them: at least one,
    // up to the one that brings the output to its capacity.
    size_t Encode(const uint8_t* bytes, size_t n);
    // After the host took some: what the filters kept or owe, the lowest
    // first, onto the output as far as it has room; whether any went.
    bool Release();
    // The door ends: what each filter holds goes as it stands.
    void Finish();
    // Dropped with the call, kept and owed alike.
    void Discard();

    // One read from the host: the door's bytes onto keys, the answers that
    // go down ahead of the door's bytes onto answers, each filter's encoded
    // by those below it.
    void Decode(const uint8_t* bytes, size_t n, std::string& keys, std::string& answers);

private:
    size_t Room() const { return out_.size() < capacity_ ? capacity_ - out_.size() : 0; }
    // Bytes into the level'th filter from the bottom (the output itself at
    // 0); how many it took.
    size_t Put(size_t level, const uint8_t* bytes, size_t n);
    // What the filter at level gave, waiting for the one below: true once
    // none is left.
    bool Drain(size_t level);
    // Bytes from the filter at level, down through those below it whole.
    void Below(size_t level, std::string bytes, std::string& out);

    std::string& out_;
    size_t capacity_;
    std::vector<std::unique_ptr<WireFilter>> filters_;
    // waiting_[i]: what filters_[i] gave, from waitingAt_[i] on, that the
    // filter below it (the output, for the lowest) has not taken yet. The
    // lowest filter writes onto the output itself.
    std::vector<std::string> waiting_;
    std::vector<size_t> waitingAt_;
    std::vector<std::string> ups_;
    std::array<bool, 256> passes_;
};
