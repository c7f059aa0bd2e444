// Text from the BBS's files made visible for terminals and Linux tools.
#include "door/visible.h"

std::string QuotedVisible(std::string_view Text)
{
    static const char Hex[] = "0123456789abcdef";
    std::string Out = "\"";
    for (char C : Text) {
        unsigned char B = static_cast<unsigned char>(C);
        const char* Named = nullptr;
        switch (B) {
        case '"': Named = "\\\""; break;
        case '\\': Named = "\\\\"; break;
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
    Out += '"';
    return Out;
}
