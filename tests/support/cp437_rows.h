// Code page 437's bytes 128 to 255 and the characters a UTF-8 terminal
// shows for them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Sixteen to a row, as a UTF-8 terminal shows them; the last is the no-break
// space.
inline const std::vector<std::string> HighRows = {
    "ÇüéâäàåçêëèïîìÄÅ",
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "áíóúñÑªº¿⌐¬½¼¡«»",
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩",
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xc2\xa0",
};

// The sixteen code page 437 bytes of a row.
inline std::string HighBytes(int Row)
{
    std::string Bytes;
    for (int Column = 0; Column < 16; ++Column) Bytes += static_cast<char>(0x80 + 16 * Row + Column);
    return Bytes;
}

}  // namespace testsupport
