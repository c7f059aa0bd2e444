// The DOS text-line rules, written out once more for the checks: a line
// ends at CR, an LF right after the CR belongs to the line end, a Ctrl-Z
// where a line would begin ends the file, a line is cut at 255 bytes and
// its rest skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::vector<std::string> DosTextLines(std::string_view Bytes)
{
    std::vector<std::string> Lines;
    size_t At = 0;
    while (At < Bytes.size() && Bytes[At] != '\x1a') {
        size_t End = Bytes.find('\r', At);
        if (End == std::string_view::npos) End = Bytes.size();
        std::string_view Line = Bytes.substr(At, End - At);
        Lines.emplace_back(Line.substr(0, 255));
        At = End;
        if (At < Bytes.size()) {
            ++At;
            if (At < Bytes.size() && Bytes[At] == '\n') ++At;
        }
    }
    return Lines;
}

// The lines of what went to the screen, each ended by CR LF; a last line
// without its end is kept too.
inline std::vector<std::string> ScreenLines(std::string_view Screen)
{
    std::vector<std::string> Lines;
    size_t At = 0;
    while (At < Screen.size()) {
        size_t End = Screen.find("\r\n", At);
        if (End == std::string_view::npos) {
            Lines.emplace_back(Screen.substr(At));
            break;
        }
        Lines.emplace_back(Screen.substr(At, End - At));
        At = End + 2;
    }
    return Lines;
}

// Every occurrence of Part taken out of Text.
inline std::string Without(std::string Text, std::string_view Part)
{
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At)) Text.erase(At, Part.size());
    return Text;
}

}  // namespace fuzz
