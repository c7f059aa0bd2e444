// Upper-casing as the door stores names and matches switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/text.h"

namespace {

// Runs UpperCase in place on a ShortString and compares every byte: a to z change, their
// neighbours ` and { and bytes from 0x80 up stay, and a NUL does not end the string.
TEST(UpperCase, OnlyAsciiLettersChange)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"az", "AZ"},
        {"john doe", "JOHN DOE"},
        {"`{@[09AZ", "`{@[09AZ"},
        {"m\x81ller \xe9t\xa4", "M\x81LLER \xe9T\xa4"},
        {std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const Case& c : cases) {
        ShortString<40> s{std::string_view(c.in)};
        UpperCase(s);
        EXPECT_EQ(s.Std(), c.out);
    }
}

}  // namespace
