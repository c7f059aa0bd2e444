// Output routing to the local screen and the caller's line, the ANSI screen
// codes, and the binding of the standard text streams.
#pragma once

#include <cstdint>

#include "platform/rtl/shortstr.h"

// Text to the local screen when LocalMode or ShowLocal, then to the caller's
// line (FOSSIL layer or UART driver) unless LocalMode.
void SendText(bool UseFossil, bool LocalMode, bool ShowLocal, const Str255& Text);
// The same with the line end of each side after the text.
void SendLine(bool UseFossil, bool LocalMode, bool ShowLocal, const Str255& Text);
// SendLine of the Length (at most 255) bytes at Text, whose storage holds
// two bytes more for the local line end: the local side takes the line
// where it lies.
void SendLineInPlace(bool UseFossil, bool LocalMode, bool ShowLocal, char* Text, int Length);

void AnsiSaveCursor(bool UseFossil, bool LocalMode, bool ShowLocal);
void AnsiRestoreCursor(bool UseFossil, bool LocalMode, bool ShowLocal);
void AnsiClearScreen(bool UseFossil, bool LocalMode, bool ShowLocal);
void AnsiGotoXY(bool UseFossil, bool LocalMode, bool ShowLocal, int16_t Row, int16_t Col);

// Binds standard output to DOS handle 1 and standard input to DOS handle 0.
void AttachStandardHandles();
