// The PC text screen: an 80x25 cell buffer with cursor and colours, drawn on a host terminal.
//
//   Code page 437 glyphs
//   Terminal drawing   one write per direct write, inside ESC 7 ... ESC 8
//   Buffer, cursor and colours
#include "platform/hw/video.h"

#include <cerrno>
#include <clocale>

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "platform/hw/display.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"

uint8_t TextAttr = LightGray;

// ---------------------------------------------------------------------------
// Code page 437 glyphs
//
// The PC's character generator draws every byte, the control codes included:
// 1 to 31 are the smileys, card suits, arrows and the like, 127 the house.
// Byte 0 is drawn blank.

namespace {

const char* const Glyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

}  // namespace

std::string_view Cp437Glyph(uint8_t byte)
{
    return Glyphs[byte];
}

// ---------------------------------------------------------------------------
// Terminal drawing

namespace {

bool DrawOnTerminal = false;   // descriptor 1 is a terminal
bool TerminalUtf8 = false;     // and its locale's code set is UTF-8
std::string* CaptureSink = nullptr;
bool CaptureUtf8 = true;

// The PC orders its colours blue, green, red by bit; ANSI red, green, blue.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n)
{
    if (n >= 10) AppendNumber(out, n / 10);
    out += static_cast<char>('0' + n % 10);
}

void AppendPosition(std::string& out, int column, int row)
{
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

// The attribute as SGR, from a reset so nothing of the DOS output's own
// colours leaks in (ESC 8 brings those back).
void AppendAttribute(std::string& out, uint8_t attr)
{
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    AppendNumber(out, (fg & 8 ? 90 : 30) + AnsiColour[fg & 7]);
    out += ';';
    AppendNumber(out, 40 + AnsiColour[bg]);
    if (attr & 0x80) out += ";5";
    out += 'm';
}

// Without UTF-8 the terminal shows its own code set; control bytes (C0, DEL
// and the C1 range, which 8-bit terminals obey) would act, so they show as '?'.
void AppendGlyph(std::string& out, uint8_t byte, bool utf8)
{
    if (utf8)
        out += Cp437Glyph(byte);
    else if (byte < 32 || byte == 127 || (byte >= 128 && byte < 160))
        out += '?';
    else
        out += static_cast<char>(byte);
}

// One write, resumed after a signal or a partial write; a terminal that is
// gone loses the drawing, while the buffer keeps the cells.
void WriteTerminal(const std::string& text)
{
    // DOS output written before the drawing reaches the screen first.
    HostFlushAll();
    size_t done = 0;
    DisplayWrite(text.data(), text.size(), done);
}

// ---------------------------------------------------------------------------
// Buffer, cursor and colours

VideoCell Cells[VideoRows][VideoColumns];
int CursorX = 1;
int CursorY = 1;

void ClearBuffer()
{
    for (auto& row : Cells)
        for (auto& cell : row) cell = {' ', LightGray};
    CursorX = 1;
    CursorY = 1;
}

}  // namespace

bool HostLocaleIsUtf8()
{
    static int known = -1;
    if (known < 0) {
        // Only the code set is wanted: the door's own byte handling stays in
        // the C locale.
        const char* current = setlocale(LC_CTYPE, nullptr);
        std::string previous = current ? current : "C";
        known = 0;
        if (setlocale(LC_CTYPE, "") != nullptr) {
            const char* codeset = nl_langinfo(CODESET);
            known = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
        }
        setlocale(LC_CTYPE, previous.c_str());
    }
    return known == 1;
}

void VideoInit()
{
    ClearBuffer();
    TextAttr = LightGray;
    DrawOnTerminal = LocalConsolePresent() && isatty(STDOUT_FILENO) == 1;
    TerminalUtf8 = DrawOnTerminal && HostLocaleIsUtf8();
}

void GotoXY(int column, int row)
{
    if (column < 1 || column > VideoColumns || row < 1 || row > VideoRows) return;
    CursorX = column;
    CursorY = row;
}

int WhereY()
{
    return CursorY;
}

// Colours above 15 blink, as Blink (128) added to a colour asks.
void TextColor(uint8_t color)
{
    if (color > 15) color = static_cast<uint8_t>((color & 0x0F) | 0x80);
    TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | color);
}

void TextBackground(uint8_t color)
{
    TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((color & 0x07) << 4));
}

void VideoWrite(std::string_view bytes)
{
    bool drawing = CaptureSink != nullptr || DrawOnTerminal;
    bool utf8 = CaptureSink != nullptr ? CaptureUtf8 : TerminalUtf8;
    std::string draw;
    bool placed = false;
    bool coloured = false;
    if (drawing && !bytes.empty()) draw = "\x1b" "7";
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (drawing && !placed) {
            // A terminal wider than 80 columns would not wrap where the PC
            // does, so every row starts at its own position.
            AppendPosition(draw, CursorX, CursorY);
            placed = true;
            if (!coloured) {
                AppendAttribute(draw, TextAttr);
                coloured = true;
            }
        }
        Cells[CursorY - 1][CursorX - 1] = {byte, TextAttr};
        if (drawing) AppendGlyph(draw, byte, utf8);
        if (CursorX < VideoColumns) {
            ++CursorX;
        } else {
            // The last cell of the screen is written over again, never scrolled.
            if (CursorY < VideoRows) {
                CursorX = 1;
                ++CursorY;
            }
            placed = false;
        }
    }
    if (draw.empty()) return;
    draw += "\x1b" "8";
    if (CaptureSink != nullptr)
        *CaptureSink += draw;
    else
        WriteTerminal(draw);
}

VideoCell VideoCellAt(int column, int row)
{
    if (column < 1 || column > VideoColumns || row < 1 || row > VideoRows) return {0, 0};
    return Cells[row - 1][column - 1];
}

void VideoReset()
{
    ClearBuffer();
    TextAttr = LightGray;
    DrawOnTerminal = false;
    TerminalUtf8 = false;
    CaptureSink = nullptr;
    CaptureUtf8 = true;
}

void VideoCaptureDrawing(std::string* sink, bool utf8)
{
    CaptureSink = sink;
    CaptureUtf8 = utf8;
}
