// Upper-casing as the door stores names and matches switches: the ASCII
// letters only, in place, so the accented letters of the PC code page stay
// as the drop file and the configuration wrote them.
#pragma once

#include "platform/rtl/shortstr.h"

// Upper-cases the bytes a to z in place; every other byte stays.
void UpperCaseBytes(char* s, int length);
template <int N>
void UpperCase(ShortString<N>& S) { UpperCaseBytes(S.Data(), S.Length()); }
