// Length-prefixed strings of a fixed capacity, as the DOS run-time keeps them.
//
// Every assignment and every join cuts the result to the capacity of its
// target, silently, the way the door's records and fields expect. Positions
// given to Pos, Copy, Delete and Insert count from 1, as in the door's own
// descriptions; View() gives the bytes as an ordinary 0-based string_view.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
class ShortString {
    static_assert(N >= 1 && N <= 255, "capacity is 1 to 255 bytes");

public:
    static constexpr int Capacity = N;

    ShortString() = default;
    ShortString(const char* s) { Assign(std::string_view(s)); }
    ShortString(std::string_view s) { Assign(s); }
    ShortString(const std::string& s) { Assign(s); }
    ShortString(char c) { Assign(std::string_view(&c, 1)); }
    template <int M>
    ShortString(const ShortString<M>& s) { Assign(s.View()); }

    ShortString& operator=(const char* s) { Assign(std::string_view(s)); return *this; }
    ShortString& operator=(std::string_view s) { Assign(s); return *this; }
    ShortString& operator=(const std::string& s) { Assign(s); return *this; }
    ShortString& operator=(char c) { Assign(std::string_view(&c, 1)); return *this; }
    template <int M>
    ShortString& operator=(const ShortString<M>& s) { Assign(s.View()); return *this; }

    // The clamps cost nothing and tell the optimiser what SetLength keeps.
    int Length() const { return len_ < N ? len_ : N; }
    bool Empty() const { return len_ == 0; }
    const char* Data() const { return data_; }
    char* Data() { return data_; }
    std::string_view View() const { return std::string_view(data_, static_cast<size_t>(Length())); }
    std::string Std() const { return std::string(View()); }

    // 0-based byte access; the caller keeps the index below Length().
    char operator[](int i) const { return data_[i]; }
    char& operator[](int i) { return data_[i]; }
    char Last() const { return len_ ? data_[len_ - 1] : '\0'; }

    // Sets the length; new bytes keep whatever the buffer held, as in DOS.
    void SetLength(int n) { len_ = static_cast<uint8_t>(n < 0 ? 0 : (n > N ? N : n)); }

    // Appends as far as the capacity allows; returns false when cut.
    bool Append(std::string_view s) {
        size_t len = static_cast<size_t>(Length());
        size_t room = static_cast<size_t>(N) - len;
        size_t n = s.size() < room ? s.size() : room;
        if (n > 0) std::memcpy(data_ + len, s.data(), n);
        len_ = static_cast<uint8_t>(len + n);
        return n == s.size();
    }
    bool Append(char c) { return Append(std::string_view(&c, 1)); }
    template <int M>
    bool Append(const ShortString<M>& s) { return Append(s.View()); }

    template <typename T>
    ShortString& operator+=(const T& s) { Append(s); return *this; }

    // Compares length and bytes: case and every other byte count.
    template <int M>
    bool operator==(const ShortString<M>& o) const { return View() == o.View(); }
    bool operator==(std::string_view o) const { return View() == o; }
    bool operator==(const char* o) const { return View() == std::string_view(o); }

private:
    void Assign(std::string_view s) {
        int n = s.size() < static_cast<size_t>(N) ? static_cast<int>(s.size()) : N;
        // memmove: a string may be assigned a view of itself.
        if (n > 0) std::memmove(data_, s.data(), static_cast<size_t>(n));
        len_ = static_cast<uint8_t>(n);
    }

    uint8_t len_ = 0;
    char data_[N] = {};
};

using Str255 = ShortString<255>;

// Joining gives a string of the largest capacity; assigning the result to a
// smaller string cuts it there.
inline std::string_view StrView(std::string_view s) { return s; }
inline std::string_view StrView(const char* s) { return std::string_view(s); }
template <int N>
std::string_view StrView(const ShortString<N>& s) { return s.View(); }

template <int N, typename T>
Str255 operator+(const ShortString<N>& a, const T& b) {
    Str255 r(a.View());
    r.Append(StrView(b));
    return r;
}
template <int N>
Str255 operator+(const char* a, const ShortString<N>& b) {
    Str255 r(a);
    r.Append(b.View());
    return r;
}

// Position (from 1) of the first occurrence of sub in s; 0 when absent.
inline int Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}
template <int N>
int Pos(std::string_view sub, const ShortString<N>& s) { return Pos(sub, s.View()); }
template <int N>
int Pos(char c, const ShortString<N>& s) { return Pos(std::string_view(&c, 1), s.View()); }

// Count bytes from position index (from 1); out-of-range parts give less.
inline std::string_view Copy(std::string_view s, int index, int count) {
    if (index < 1) index = 1;
    if (count <= 0 || index > static_cast<int>(s.size())) return {};
    size_t start = static_cast<size_t>(index - 1);
    return s.substr(start, static_cast<size_t>(count));
}
template <int N>
std::string_view Copy(const ShortString<N>& s, int index, int count) { return Copy(s.View(), index, count); }

// Removes count bytes from position index (from 1).
template <int N>
void Delete(ShortString<N>& s, int index, int count) {
    int len = s.Length();
    if (index < 1 || index > len || count <= 0) return;
    if (count > len - index + 1) count = len - index + 1;
    std::memmove(s.Data() + index - 1, s.Data() + index - 1 + count, static_cast<size_t>(len - index + 1 - count));
    s.SetLength(len - count);
}

// Inserts text before position index (from 1), cutting at the capacity.
template <int N>
void Insert(std::string_view text, ShortString<N>& s, int index) {
    if (index < 1) index = 1;
    if (index > s.Length() + 1) index = s.Length() + 1;
    Str255 r(Copy(s, 1, index - 1));
    r.Append(text);
    r.Append(Copy(s, index, 255));
    s = r;
}

// Decimal text of a whole number, without leading blanks or zeros.
ShortString<20> IntStr(long long value);
