// A line's filters in order: the door's bytes down through them, the host's
// up, and what a filter gives that the one below has no room for waiting in
// between.
#include "platform/hw/wire_filter.h"

#include <algorithm>
#include <cstdint>

size_t WireFilter::Plain(const uint8_t* bytes, size_t n) const
{
    size_t i = 0;
    while (i < n && passes_[bytes[i]]) ++i;
    return i;
}

bool WireFilter::Release(std::string&, size_t) { return false; }

void WireFilter::Decode(const uint8_t* bytes, size_t n, std::string& up, std::string&, size_t)
{
    up.append(reinterpret_cast<const char*>(bytes), n);
}

void WireStack::Push(std::unique_ptr<WireFilter> filter, std::string& answers)
{
    for (int b = 0; b < 256; ++b) passes_[b] = passes_[b] && filter->Passes(static_cast<uint8_t>(b));
    std::string said = filter->Opening();
    filters_.push_back(std::move(filter));
    waiting_.emplace_back();
    waitingAt_.push_back(0);
    ups_.emplace_back();
    if (!said.empty()) Below(filters_.size() - 1, std::move(said), answers);
}

bool WireStack::Holding() const
{
    for (size_t i = 0; i < filters_.size(); ++i) {
        if (filters_[i]->Holding() || waitingAt_[i] < waiting_[i].size()) return true;
    }
    return false;
}

bool WireStack::Keeps() const
{
    for (size_t i = 0; i < filters_.size(); ++i) {
        if (filters_[i]->Keeps() || waitingAt_[i] < waiting_[i].size()) return true;
    }
    return false;
}

size_t WireStack::Encode(const uint8_t* bytes, size_t n) { return Put(filters_.size(), bytes, n); }

// A run that a filter passes as it is skips it; the rest goes through it,
// and what it gives goes on down as far as there is room.
size_t WireStack::Put(size_t level, const uint8_t* bytes, size_t n)
{
    if (level == 0) {
        // The output takes what it has room for, and one byte when full.
        size_t take = std::min(n, std::max<size_t>(Room(), 1));
        out_.append(reinterpret_cast<const char*>(bytes), take);
        return take;
    }
    size_t i = level - 1;
    WireFilter& filter = *filters_[i];
    if (!filter.Holding() && waitingAt_[i] == waiting_[i].size()) {
        size_t run = filter.Plain(bytes, std::min(n, std::max<size_t>(Room(), 1)));
        if (run) return Put(i, bytes, run);
    }
    if (i == 0) return filter.Encode(bytes, n, out_, Room());
    size_t taken = filter.Encode(bytes, n, waiting_[i], Room());
    Drain(i);
    return taken;
}

bool WireStack::Drain(size_t i)
{
    std::string& waiting = waiting_[i];
    size_t& at = waitingAt_[i];
    while (at < waiting.size() && Room() > 0)
        at += Put(i, reinterpret_cast<const uint8_t*>(waiting.data()) + at, waiting.size() - at);
    if (at < waiting.size()) return false;
    waiting.clear();
    at = 0;
    return true;
}

// The lowest filter's first: its answers go ahead of the door's text that
// waits above it.
bool WireStack::Release()
{
    bool gave = false;
    for (size_t i = 0; i < filters_.size() && Room() > 0; ++i) {
        if (i > 0) {
            if (waitingAt_[i] < waiting_[i].size()) gave = true;
            if (!Drain(i)) break;
        }
        if (filters_[i]->Release(i == 0 ? out_ : waiting_[i], Room())) gave = true;
        if (i > 0) Drain(i);
    }
    return gave;
}

void WireStack::Finish()
{
    for (auto& filter : filters_) filter->Finish();
}

void WireStack::Discard()
{
    for (size_t i = 0; i < filters_.size(); ++i) {
        filters_[i]->Drop();
        waiting_[i].clear();
        waitingAt_[i] = 0;
    }
}

void WireStack::Decode(const uint8_t* bytes, size_t n, std::string& keys, std::string& answers)
{
    for (size_t i = 0; i < filters_.size(); ++i) {
        bool top = i + 1 == filters_.size();
        std::string& up = top ? keys : ups_[i];
        if (!top) up.clear();
        if (i == 0) {
            filters_[i]->Decode(bytes, n, up, answers, Room());
        } else {
            std::string said;
            filters_[i]->Decode(bytes, n, up, said, Room());
            if (!said.empty()) Below(i, std::move(said), answers);
        }
        bytes = reinterpret_cast<const uint8_t*>(up.data());
        n = up.size();
    }
}

// Answers are a few bytes: each filter below takes them whole.
void WireStack::Below(size_t level, std::string bytes, std::string& out)
{
    for (size_t i = level; i-- > 0;) {
        std::string encoded;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size();) at += filters_[i]->Encode(p + at, bytes.size() - at, encoded, SIZE_MAX);
        bytes = std::move(encoded);
    }
    out += bytes;
}
