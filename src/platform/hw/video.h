// The text screen: an 80x25 buffer of character and attribute cells with a
// cursor and current colours, written directly and never scrolled.
//
// When host descriptor 1 is a terminal, every direct write is also drawn on
// it at the same row and column in the cell's colours, with every byte shown
// as its code page 437 glyph, inside a save and restore of the terminal's
// cursor and attributes, so that DOS output carries on where it was. A PC
// without a local console keeps the cells and draws nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int VideoColumns = 80;
constexpr int VideoRows = 25;

struct VideoCell {
    uint8_t ch;
    uint8_t attr;
};

// PC text colours.
enum PcColor : uint8_t {
    Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6, LightGray = 7,
    DarkGray = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11, LightRed = 12,
    LightMagenta = 13, Yellow = 14, White = 15,
};

// Current attribute: background in bits 6-4, foreground in bits 3-0.
extern uint8_t TextAttr;

void VideoInit();
// Cursor of direct writes, columns and rows counted from 1; values outside
// the screen are ignored, as the PC's screen library does.
void GotoXY(int column, int row);
int WhereY();
void TextColor(uint8_t color);
void TextBackground(uint8_t color);
// Writes bytes at the cursor with TextAttr; every byte is a glyph. The cursor
// moves on, to the next row after column 80, and stays in the last cell of the
// screen rather than scrolling.
void VideoWrite(std::string_view bytes);

// Test seam: the cell at column, row (from 1).
VideoCell VideoCellAt(int column, int row);
// Test seam: the terminal drawing of each write is appended to sink instead
// of going to descriptor 1, as for a terminal in a UTF-8 locale or, with utf8
// false, in another one (nullptr gives the terminal back).
void VideoCaptureDrawing(std::string* sink, bool utf8 = true);

// The screen's part of the machine's reset, as at power-on: blanks in
// attribute 7, the cursor at 1,1, TextAttr light grey, nothing drawn on a
// terminal until VideoInit, no drawing captured.
void VideoReset();

// The host's locale shows UTF-8: glyphs are sent as UTF-8 text.
bool HostLocaleIsUtf8();

// UTF-8 text of a code page 437 byte, as the PC would show it.
std::string_view Cp437Glyph(uint8_t byte);
