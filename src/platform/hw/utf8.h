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
#pragma once

#include <cstddef>
#include <cstdint>

// The byte from 128 to 255 whose code page 437 glyph is the character with
// this code point, or 0 when there is none.
uint8_t Cp437Byte(uint32_t codePoint);

class Utf8Keys {
public:
    // The bytes of one read, cut anywhere: their keys go to keys, which has
    // room for n (a key never takes more bytes than came in); returns how
    // many. A sequence the read cuts off is finished by the next one.
    size_t Decode(const uint8_t* bytes, size_t n, uint8_t* keys);

private:
    uint32_t code_ = 0;  // the character's bits so far
    uint8_t left_ = 0;   // continuation bytes still due
    // The least the next continuation byte may be: above 0x80 right after
    // a lead byte (E0, F0) whose shorter forms would be overlong. Surrogates
    // and code points past U+10FFFF need no check: no glyph is one.
    uint8_t low_ = 0x80;
};
