// Upper-casing of the ASCII letters.
#include "records/text.h"

void UpperCaseBytes(char* s, int length)
{
    for (int i = 0; i < length; ++i)
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = static_cast<char>(s[i] & ~0x20);
}
