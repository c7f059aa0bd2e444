// Text from the BBS's files and drop files put into a line that a terminal
// or a Linux tool reads, so that no byte of it can command the terminal.
#pragma once

#include <string>
#include <string_view>

// The text in double quotes, printable ASCII whatever it holds: a quote
// and a backslash as \" and \\ ; \a \b \t \n \v \f \r \e for those control
// bytes; \xNN (two lower-case hex digits) for every other byte below 32,
// for 127 and for every byte from 128 on (code page 437 letters included,
// since 128 to 159 are terminal commands in 8-bit encodings).
std::string QuotedVisible(std::string_view Text);

// The text as QuotedVisible shows its bytes, without the quotes and with '"'
// and '\' as they are: a name, a path or a title in a report's column,
// where a DOS path keeps its single backslashes.
std::string ShownVisible(std::string_view Text);
