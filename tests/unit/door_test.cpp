// The door driver's closing banner and its title.
#include <cstring>

#include "door/config.h"
#include "door/door.h"
#include "records/settings.h"
#include "term_testing.h"

namespace {

using ClosingBannerTest = DoorIoTest;

TEST_F(ClosingBannerTest, Lines)
{
    const std::string rest = std::string(DoorTitle).substr(6);
    struct Case {
        bool useAnsi;
        const char* systemName;
        std::string first, second;
    };
    const std::vector<Case> cases = {
        {false, "Night Owl BBS", "Night Owl BBS \r\n", "presents " + std::string(DoorTitle) + "\r\n"},
        {true, "Night Owl BBS", "\x1b[1m\x1b[31mNight Owl BBS \r\n",
         "\x1b[1m\x1b[32mpresents \x1b[31mTavrix\x1b[32m" + rest + "\x1b[0m\r\n"},
        {false, "", " \r\n", "presents " + std::string(DoorTitle) + "\r\n"},
        {true, "", "\x1b[1m\x1b[31m \r\n",
         "\x1b[1m\x1b[32mpresents \x1b[31mTavrix\x1b[32m" + rest + "\x1b[0m\r\n"},
    };
    RemoteOnFossil();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemName);
        out.clear();
        fossil.sent.clear();
        CallerInfo.UseAnsi = c.useAnsi;
        SystemName = c.systemName;
        ShowClosingBanner();
        EXPECT_EQ(out, c.first + c.second);
        EXPECT_EQ(fossil.sent, c.first + c.second);
    }
}

TEST(DoorTitleTest, NameAndVersionFirst)
{
    EXPECT_EQ(std::strncmp(DoorTitle, "Tavrix V 1.2", 12), 0);
}

}  // namespace
