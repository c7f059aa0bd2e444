// Text from the BBS's files made visible for terminals and Linux tools.
#include "door/visible.h"

namespace {

// Each byte of Text onto Out as QuotedVisible shows it; with Quoting, '"'
// and '\' escaped too.
void PutVisible(std::string& Out, std::string_view Text, bool Quoting)
{
    static const char Hex[] = "0123456789abcdef";
    for (char C : Text) {
        unsigned char B = static_cast<unsigned char>(C);
        const char* Named = nullptr;
        switch (B) {
        case '"': Named = Quoting ? "\\\"" : nullptr; break;
        case '\\': Named = Quoting ? "\\\\" : nullptr; break;
        case 7: Named = "\\a"; break;
        case 8: Named = "\\b"; break;
        case 9: Named = "\\t"; break;
        case 10: Named = "\\n"; break;
        case 11: Named = "\\v"; break;
        case 12: Named = "\\f"; break;
        case 13: Named = "\\r"; break;
        case 27: Named = "\\e"; break;
        default: break;
        }
        if (Named) {
            Out += Named;
        } else if (B < 32 || B >= 127) {
            Out += "\\x";
            Out += Hex[B >> 4];
            Out += Hex[B & 15];
        } else {
            Out += C;
        }
    }
}

}  // namespace

std::string QuotedVisible(std::string_view Text)
{
    std::string Out = "\"";
    PutVisible(Out, Text, true);
    Out += '"';
    return Out;
}

std::string ShownVisible(std::string_view Text)
{
    std::string Out;
    PutVisible(Out, Text, false);
    return Out;
}
