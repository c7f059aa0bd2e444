// What a caller's UTF-8 terminal types, as the code page 437 keys that a PC
// terminal would have sent for the same characters.
//
// ASCII passes as it is. A character whose glyph is one of the bytes 128 to
// 255 becomes that byte (é 0x82, ═ 0xCD, the no-break space 0xFF); any other
// character is no key, and neither is an ill-formed sequence (a stray
// continuation byte, an overlong form, a sequence cut short by the next
// lead byte or by ASCII). The glyphs of the control bytes (☺ for
// 1, ⌂ for 127) are no keys either: a PC terminal sends those bytes for
// control keys, never for the pictures.
//
// As a filter on a line it changes only what comes up from the caller; the
// door's text reaches a UTF-8 terminal through the ANSI.SYS filter's glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hw/wire_filter.h"

// The byte from 128 to 255 whose code page 437 glyph is the character with
// this code point, or 0 when there is none.
uint8_t Cp437Byte(uint32_t codePoint);

class Utf8Keys : public WireFilter {
public:
    // The bytes of one read, cut anywhere: their keys go to keys, which has
    // room for n (a key never takes more bytes than came in); returns how
    // many. A sequence the read cuts off is finished by the next one.
    size_t Decode(const uint8_t* bytes, size_t n, uint8_t* keys);
    // The same onto what goes up; nothing to answer.
    void Decode(const uint8_t* bytes, size_t n, std::string& up, std::string& answers, size_t room) override;
    // The door's bytes pass as they are.
    size_t Encode(const uint8_t* bytes, size_t n, std::string& out, size_t room) override;

private:
    uint32_t code_ = 0;  // the character's bits so far
    uint8_t left_ = 0;   // continuation bytes still due
    // The least the next continuation byte may be: above 0x80 right after
    // a lead byte (E0, F0) whose shorter forms would be overlong. Surrogates
    // and code points past U+10FFFF need no check: no glyph is one.
    uint8_t low_ = 0x80;
};
