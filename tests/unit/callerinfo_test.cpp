// The four drop-file readers and the choice of reader by the file's name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "caller/curruser.h"
#include "caller/door32.h"
#include "caller/doorsys.h"
#include "caller/dorinfo.h"
#include "caller/dropfile.h"
#include "caller_fixture.h"
#include "comm/comm.h"
#include "dosfile/share.h"
#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/comports.h"
#include "platform/rtl/textfile.h"
#include "records/settings.h"

namespace {

using cfgtest::DosLines;
using cfgtest::WithLines;
using Reader = void (*)(CallerRecord&, TextFile&);
using Change = std::function<void(CallerRecord&)>;

struct ReaderCase {
    const char* What;
    std::string File;
    Change Want;    // applied to the expected record of the base file
};

class DropFileTest : public cfgtest::DoorFilesTest {
protected:
    void TearDown() override
    {
        // A reader that ended the program left its file open.
        if (Drop.mode != TextMode::Closed) Close(Drop);
        // A DOOR32.SYS reader hands its line to the PC's COM1.
        PcResetForTest();
        cfgtest::DoorFilesTest::TearDown();
    }

    CallerRecord ReadWith(Reader Read, const std::string& Bytes)
    {
        WriteFile("drop.txt", Bytes);
        Assign(Drop, "drop.txt");
        Reset(Drop);
        CallerRecord Info = StartingCaller();
        Read(Info, Drop);
        Close(Drop);
        return Info;
    }

    void RunTable(Reader Read, const CallerRecord& Base, const std::vector<ReaderCase>& Cases)
    {
        for (const ReaderCase& C : Cases) {
            SCOPED_TRACE(C.What);
            CallerRecord Want = Base;
            C.Want(Want);
            cfgtest::ExpectSameCaller(ReadWith(Read, C.File), Want);
        }
    }

    // A bad number line ends the program with run-time error 106.
    void ExpectBadNumber(Reader Read, const std::string& Bytes)
    {
        Screen.clear();
        EXPECT_EQ(ExitCodeOf([&] { ReadWith(Read, Bytes); }), 106);
        EXPECT_EQ(Screen, "Runtime error 106\r\n");
        if (Drop.mode != TextMode::Closed) Close(Drop);
    }

    TextFile Drop;
};

// ---- DORINFO1.DEF ----------------------------------------------------------

const std::vector<std::string> Dorinfo = {
    "FILE HEAVEN BBS", "JANE", "SYSOP", "COM2", "2400 BAUD,N,8,1", "0",
    "John", "Smith", "Springfield, IL", "1", "50", "45",
};

CallerRecord DorinfoWant()
{
    CallerRecord W{};
    W.Name = "JOHN SMITH";
    W.City = "Springfield, IL";
    W.Phone = "No Phone record";
    W.Menu = "No Menu record";
    W.Security = 50;
    W.MinutesAtStart = 45;
    W.ConnectSpeed = W.PortSpeed = 2400;
    W.Port = 2;
    W.StopBits = 1;
    W.DataBits = 8;
    W.UseAnsi = true;
    W.Parity = 'N';
    return W;
}

TEST_F(DropFileTest, DorinfoLines)
{
    auto Lines = [](std::vector<std::pair<int, std::string>> C) { return DosLines(WithLines(Dorinfo, C)); };
    std::vector<std::string> Thirteen = Dorinfo;
    Thirteen.push_back("not a number, never read");
    RunTable(ReadDorinfo, DorinfoWant(), {
        {"whole file", DosLines(Dorinfo), [](CallerRecord&) {}},
        {"line 13 not read", DosLines(Thirteen), [](CallerRecord&) {}},
        {"no line ends at all but the last", "a\rb\rc\rCOM2\r2400 BAUD,N,8,1\r0\rJohn\rSmith\rSpringfield, IL\r1\r50\r45",
         [](CallerRecord&) {}},
        {"com0 in lower case", Lines({{4, "com0"}}), [](CallerRecord& W) { W.Port = 0; W.LocalMode = true; }},
        {"COM10: fourth character only", Lines({{4, "COM10"}}), [](CallerRecord& W) { W.Port = 1; }},
        {"COM0 and a blank", Lines({{4, "COM0 "}}), [](CallerRecord& W) { W.Port = 0; }},
        {"port line too short", Lines({{4, "CO"}}), [](CallerRecord& W) { W.Port = 0; }},
        {"19200 BAUD", Lines({{5, "19200 BAUD,N,8,1"}}), [](CallerRecord& W) { W.ConnectSpeed = W.PortSpeed = 19200; }},
        {"0 BAUD", Lines({{5, "0 BAUD,N,8,1"}}), [](CallerRecord& W) { W.ConnectSpeed = W.PortSpeed = 0; }},
        {"38400 keeps 16 bits", Lines({{5, "38400 BAUD,E,7,2"}}),
         [](CallerRecord& W) { W.ConnectSpeed = W.PortSpeed = 38400; W.Parity = 'E'; W.DataBits = 7; W.StopBits = 2; }},
        {"graphics 2", Lines({{10, "2"}}), [](CallerRecord& W) { W.UseAnsi = false; W.IbmCharacters = true; }},
        {"graphics 0", Lines({{10, "0"}}), [](CallerRecord& W) { W.UseAnsi = false; W.IbmCharacters = true; }},
        {"graphics empty", Lines({{10, ""}}), [](CallerRecord& W) { W.UseAnsi = false; W.IbmCharacters = true; }},
        {"name cut to 40", Lines({{7, "Bartholomew-Maximilian"}, {8, "Fitzwilliam-Vanderbilt"}}),
         [](CallerRecord& W) { W.Name = "BARTHOLOMEW-MAXIMILIAN FITZWILLIAM-VANDE"; }},
        {"negative security", Lines({{11, "-5"}}), [](CallerRecord& W) { W.Security = -5; }},
        // An empty line 5: the number and the comma come from line 6, and
        // every later line is read one line early.
        {"empty line 5", Lines({{5, ""}, {6, "9600 BAUD,E,7,1"}}),
         [](CallerRecord& W) {
             W.ConnectSpeed = W.PortSpeed = 9600; W.Parity = 'E'; W.DataBits = 7;
             W.Name = "SMITH SPRINGFIELD, IL"; W.City = "1"; W.UseAnsi = false; W.IbmCharacters = true;
             W.Security = 45; W.MinutesAtStart = 0;
         }},
        // No comma left anywhere: the search stops at the end of the file.
        {"no comma", DosLines({"a", "b", "c", "COM1", "2400 BAUD", "0", "John", "Smith"}),
         [](CallerRecord& W) {
             W = CallerRecord{};
             W.Port = 1; W.ConnectSpeed = W.PortSpeed = 2400; W.Parity = 26;
             W.Phone = "No Phone record"; W.Menu = "No Menu record";
         }},
        // The comma search stops at the end marker; what lies behind it is
        // never read.
        {"comma behind the end marker", DosLines({"a", "b", "c", "COM1", "2400 BAUD"}) +
                                            "\x1a,N,8,1\r\n0\r\nJohn\r\nSmith\r\nTown\r\n1\r\n50\r\n45\r\n",
         [](CallerRecord& W) {
             W = CallerRecord{};
             W.Port = 1; W.ConnectSpeed = W.PortSpeed = 2400; W.Parity = 26;
             W.Phone = "No Phone record"; W.Menu = "No Menu record";
         }},
        {"ends before line 4", DosLines({"FILE HEAVEN BBS", "JANE"}),
         [](CallerRecord& W) {
             W = CallerRecord{};
             W.LocalMode = true; W.Phone = "No Phone record"; W.Menu = "No Menu record";
         }},
        {"Ctrl-Z before line 10", DosLines(std::vector<std::string>(Dorinfo.begin(), Dorinfo.begin() + 9)) + "\x1a" "1\r\n50\r\n",
         [](CallerRecord& W) { W.UseAnsi = false; W.Security = 0; W.MinutesAtStart = 0; }},
        {"empty file", "", [](CallerRecord& W) {
             W = CallerRecord{};
             W.LocalMode = true; W.Phone = "No Phone record"; W.Menu = "No Menu record";
         }},
    });
}

TEST_F(DropFileTest, DorinfoBadNumbers)
{
    ExpectBadNumber(ReadDorinfo, DosLines(WithLines(Dorinfo, {{5, "FAST BAUD,N,8,1"}})));
    ExpectBadNumber(ReadDorinfo, DosLines(WithLines(Dorinfo, {{5, "2400,N,8,1"}})));
    ExpectBadNumber(ReadDorinfo, DosLines(WithLines(Dorinfo, {{11, "fifty"}})));
    ExpectBadNumber(ReadDorinfo, DosLines(WithLines(Dorinfo, {{12, "45min"}})));
}

// ---- DOOR.SYS --------------------------------------------------------------

const std::vector<std::string> DoorSys = {
    "COM2:", "2400", "8", "1", "N", "Y", "Y", "Y", "Y",
    "John Smith", "Springfield, IL", "217 555-1234", "217 555-9999", "SECRET",
    "100", "12", "06/01/95", "3600", "60", "GR", "23", "Y", "1,2,3", "1", "0", "42",
};

CallerRecord DoorSysWant()
{
    CallerRecord W{};
    W.Name = "JOHN SMITH";
    W.City = "Springfield, IL";
    W.Phone = "217 555-1234";
    W.UserNumber = 42;
    W.Security = 100;
    W.MinutesAtStart = 60;
    W.PortSpeed = 2400;
    W.Port = 2;
    W.StopBits = 1;
    W.DataBits = 8;
    W.UseAnsi = true;
    W.Parity = 'N';
    W.Node = "1";
    return W;
}

TEST_F(DropFileTest, DoorSysLines)
{
    auto Lines = [](std::vector<std::pair<int, std::string>> C) { return DosLines(WithLines(DoorSys, C)); };
    std::vector<std::string> Longer = DoorSys;
    Longer.push_back("not a number, never read");
    RunTable(ReadDoorSys, DoorSysWant(), {
        {"whole file", DosLines(DoorSys), [](CallerRecord&) {}},
        {"line 27 not read", DosLines(Longer), [](CallerRecord&) {}},
        {"COM0:", Lines({{1, "COM0:"}}), [](CallerRecord& W) { W.Port = 0; W.LocalMode = true; }},
        {"com0: in lower case", Lines({{1, "com0:"}}), [](CallerRecord& W) { W.Port = 0; W.LocalMode = true; }},
        {"COM1 without colon", Lines({{1, "COM1"}}), [](CallerRecord& W) { W.Port = 0; }},
        {"COM10:", Lines({{1, "COM10:"}}), [](CallerRecord& W) { W.Port = 0; }},
        {"COM4:", Lines({{1, "COM4:"}}), [](CallerRecord& W) { W.Port = 4; }},
        {"one-character port line", Lines({{1, "2"}}), [](CallerRecord& W) { W.Port = 0; }},
        {"7 data bits", Lines({{3, "7"}}), [](CallerRecord& W) { W.DataBits = 7; W.Parity = 'E'; }},
        {"0 data bits", Lines({{3, "0"}}), [](CallerRecord& W) { W.DataBits = 0; W.Parity = 'E'; }},
        {"115200 keeps its low 16 bits", Lines({{2, "115200"}}), [](CallerRecord& W) { W.PortSpeed = 49664; }},
        {"NG", Lines({{20, "NG"}}), [](CallerRecord& W) { W.UseAnsi = false; W.IbmCharacters = true; }},
        {"7E", Lines({{20, "7E"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"gr in lower case", Lines({{20, "gr"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"GR and a blank", Lines({{20, "GR "}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"name cut to 40", Lines({{10, "Bartholomew Maximilian Fitzwilliam-Vanderbilt"}}),
         [](CallerRecord& W) { W.Name = "BARTHOLOMEW MAXIMILIAN FITZWILLIAM-VANDE"; }},
        // An empty line 2: the speed comes from line 3 and each later step
        // reads one line further on.
        {"node 12 as written", Lines({{4, "12"}}), [](CallerRecord& W) { W.Node = "12"; }},
        {"a node that is no number, cut to 10", Lines({{4, " node twelve"}}),
         [](CallerRecord& W) { W.Node = " node twel"; }},
        {"empty line 2", Lines({{2, ""}, {4, "7"}, {20, "30"}}),
         [](CallerRecord& W) {
             W.PortSpeed = 8; W.DataBits = 7; W.Parity = 'E'; W.Node = "N";
             W.Name = "SPRINGFIELD, IL"; W.City = "217 555-1234"; W.Phone = "217 555-9999";
             W.Security = 12; W.MinutesAtStart = 30; W.UseAnsi = false; W.UserNumber = 0;
         }},
        {"ends after line 10", DosLines(std::vector<std::string>(DoorSys.begin(), DoorSys.begin() + 10)),
         [](CallerRecord& W) {
             W.City = ""; W.Phone = ""; W.Security = 0; W.MinutesAtStart = 0; W.UseAnsi = false; W.UserNumber = 0;
         }},
        {"empty file", "", [](CallerRecord& W) {
             W = CallerRecord{};
             W.StopBits = 1; W.Parity = 'E';
         }},
    });
}

TEST_F(DropFileTest, DoorSysBadNumbers)
{
    for (int Line : {2, 3, 15, 19, 26}) {
        SCOPED_TRACE(Line);
        ExpectBadNumber(ReadDoorSys, DosLines(WithLines(DoorSys, {{Line, "X1"}})));
    }
}

// ---- CURRUSER --------------------------------------------------------------

const std::vector<std::string> CurrUser = {
    "john smith", "50", "17", "217 555-1234", "Springfield, IL", "2", "2400",
    "N", "8", "1", "CONNECT 2400", "Main files menu", "45", "ANSI",
};

CallerRecord CurrUserWant()
{
    CallerRecord W{};
    W.Name = "JOHN SMITH";
    W.City = "Springfield, IL";
    W.Phone = "217 555-1234";
    W.Menu = "Main files menu";
    W.UserNumber = 17;
    W.Security = 50;
    W.MinutesAtStart = 45;
    W.ConnectSpeed = W.PortSpeed = 2400;
    W.Port = 2;
    W.StopBits = 1;
    W.DataBits = 8;
    W.UseAnsi = true;
    W.Parity = 'N';
    return W;
}

TEST_F(DropFileTest, CurrUserConnectLine)
{
    struct Row {
        const char* Connect;
        uint16_t PortSpeed;
        bool Local;
        uint16_t ConnectSpeed;
    };
    const Row Rows[] = {
        {"CONNECT 2400", 2400, false, 2400},
        {"CONNECT 9600/ARQ", 19200, false, 0},
        {"CONNECT", 300, false, 300},
        {"CONNECT", 2400, true, 0},
        {"", 300, false, 300},
        {"", 0, true, 0},
        {"9600", 9600, false, 9600},
        {"LOCAL", 0, false, 0},
        {"connect 14400", 14400, false, 14400},
        {"RING CONNECT 2400", 2400, false, 0},
        {"CONNECT 1200", 300, false, 300},
        {"CONNECT 2400/", 2400, false, 0},
        {"CONNECT2400", 2400, false, 400},      // always 8 characters go
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(std::string("line 11 \"") + R.Connect + "\", speed " + std::to_string(R.PortSpeed));
        CallerRecord Got = ReadWith(ReadCurrUser,
                                    DosLines(WithLines(CurrUser, {{7, std::to_string(R.PortSpeed)}, {11, R.Connect}})));
        EXPECT_EQ(Got.LocalMode, R.Local);
        EXPECT_EQ(Got.ConnectSpeed, R.ConnectSpeed);
        EXPECT_EQ(Got.PortSpeed, R.PortSpeed);
    }
}

TEST_F(DropFileTest, CurrUserLines)
{
    auto Lines = [](std::vector<std::pair<int, std::string>> C) { return DosLines(WithLines(CurrUser, C)); };
    std::vector<std::string> Longer = CurrUser;
    Longer.push_back("not a number, never read");
    RunTable(ReadCurrUser, CurrUserWant(), {
        {"whole file", DosLines(CurrUser), [](CallerRecord&) {}},
        {"line 15 not read", DosLines(Longer), [](CallerRecord&) {}},
        {"ansi in lower case", Lines({{14, "ansi"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"ANSI and a blank", Lines({{14, "ANSI "}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"IBM", Lines({{14, "IBM"}}), [](CallerRecord& W) { W.UseAnsi = false; W.IbmCharacters = true; }},
        {"NONE", Lines({{14, "NONE"}}), [](CallerRecord& W) { W.UseAnsi = false; W.NoGraphics = true; }},
        {"port 0 stays remote", Lines({{6, "0"}}), [](CallerRecord& W) { W.Port = 0; }},
        {"115200 keeps its low 16 bits", Lines({{7, "115200"}, {11, "CONNECT 115200"}}),
         [](CallerRecord& W) { W.PortSpeed = 49664; W.ConnectSpeed = 49664; }},
        {"name cut to 40", Lines({{1, "bartholomew maximilian fitzwilliam-vanderbilt"}}),
         [](CallerRecord& W) { W.Name = "BARTHOLOMEW MAXIMILIAN FITZWILLIAM-VANDE"; }},
        // An empty line 8: the parity is the CR itself and the skip to the
        // line end swallows line 9.
        {"empty line 8", DosLines({"john smith", "50", "17", "217 555-1234", "Springfield, IL", "2", "2400",
                                   "", "8", "7", "1", "CONNECT 2400", "Menu", "30", "ANSI"}),
         [](CallerRecord& W) { W.Parity = '\r'; W.DataBits = 7; W.Menu = "Menu"; W.MinutesAtStart = 30; }},
        // Line 8 begins with the end marker: the parity reads it, and every
        // later line reads as past the end, not from behind the marker.
        {"end marker at line 8", DosLines(std::vector<std::string>(CurrUser.begin(), CurrUser.begin() + 7)) +
                                     "\x1aN\r\n8\r\n1\r\nCONNECT 2400\r\nMenu\r\n45\r\nANSI\r\n",
         [](CallerRecord& W) {
             W.Parity = 26; W.DataBits = 0; W.StopBits = 0; W.LocalMode = true; W.ConnectSpeed = 0;
             W.Menu = ""; W.MinutesAtStart = 0; W.UseAnsi = false;
         }},
        {"ends after line 7", DosLines(std::vector<std::string>(CurrUser.begin(), CurrUser.begin() + 7)),
         [](CallerRecord& W) {
             W.Parity = 26; W.DataBits = 0; W.StopBits = 0; W.LocalMode = true; W.ConnectSpeed = 0;
             W.Menu = ""; W.MinutesAtStart = 0; W.UseAnsi = false;
         }},
    });
}

TEST_F(DropFileTest, CurrUserBadNumbers)
{
    for (int Line : {2, 3, 6, 7, 9, 10, 13}) {
        SCOPED_TRACE(Line);
        ExpectBadNumber(ReadCurrUser, DosLines(WithLines(CurrUser, {{Line, "COM2"}})));
    }
}

// ---- DOOR32.SYS ------------------------------------------------------------

const std::vector<std::string> Door32 = {
    "2", "7", "38400", "Night Owl BBS", "17", "John Smith", "Johnny b", "100", "60", "1", "3",
};

CallerRecord Door32Want()
{
    CallerRecord W{};
    W.Name = "JOHNNY B";
    W.UserNumber = 17;
    W.Security = 100;
    W.MinutesAtStart = 60;
    W.ConnectSpeed = W.PortSpeed = 38400;
    W.Port = 1;
    W.UseAnsi = true;
    W.CommType = 2;
    W.CommHandle = 7;
    W.Node = "3";
    return W;
}

// The lines each ended by the next of Ends in turn.
std::string Ended(const std::vector<std::string>& Lines, const std::vector<std::string>& Ends)
{
    std::string Bytes;
    for (size_t I = 0; I < Lines.size(); ++I) Bytes += Lines[I] + Ends[I % Ends.size()];
    return Bytes;
}

TEST_F(DropFileTest, Door32Lines)
{
    auto Lines = [](std::vector<std::pair<int, std::string>> C) { return DosLines(WithLines(Door32, C)); };
    std::vector<std::string> Longer = Door32;
    Longer.push_back("not a number, never read");
    RunTable(ReadDoor32, Door32Want(), {
        {"whole file", DosLines(Door32), [](CallerRecord&) {}},
        {"line 12 not read", DosLines(Longer), [](CallerRecord&) {}},
        {"comm type 0: local", Lines({{1, "0"}}),
         [](CallerRecord& W) { W.CommType = 0; W.Port = 0; W.LocalMode = true; }},
        {"comm type 1: serial", Lines({{1, "1"}}), [](CallerRecord& W) { W.CommType = 1; }},
        {"handle 0", Lines({{2, "0"}}), [](CallerRecord& W) { W.CommHandle = 0; }},
        {"handle 65535", Lines({{2, "65535"}}), [](CallerRecord& W) { W.CommHandle = 65535; }},
        {"handle 65536 as read", Lines({{2, "65536"}}), [](CallerRecord& W) { W.CommHandle = 65536; }},
        {"handle -1 as read", Lines({{2, "-1"}}), [](CallerRecord& W) { W.CommHandle = -1; }},
        {"115200 keeps its low 16 bits", Lines({{3, "115200"}}),
         [](CallerRecord& W) { W.PortSpeed = W.ConnectSpeed = 49664; }},
        {"speed 0", Lines({{3, "0"}}), [](CallerRecord& W) { W.PortSpeed = W.ConnectSpeed = 0; }},
        {"user 65537 keeps its low 16 bits", Lines({{5, "65537"}}), [](CallerRecord& W) { W.UserNumber = 1; }},
        {"security 70000 keeps its low 16 bits", Lines({{8, "70000"}}), [](CallerRecord& W) { W.Security = 4464; }},
        {"negative security", Lines({{8, "-5"}}), [](CallerRecord& W) { W.Security = -5; }},
        {"name cut to 40", Lines({{7, "bartholomew maximilian fitzwilliam-vanderbilt"}}),
         [](CallerRecord& W) { W.Name = "BARTHOLOMEW MAXIMILIAN FITZWILLIAM-VANDE"; }},
        {"emulation 0: ASCII", Lines({{10, "0"}}), [](CallerRecord& W) { W.UseAnsi = false; W.NoGraphics = true; }},
        {"emulation 2: AVATAR", Lines({{10, "2"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"emulation 3: RIP", Lines({{10, "3"}}), [](CallerRecord&) {}},
        {"emulation 4: max graphics", Lines({{10, "4"}}), [](CallerRecord&) {}},
        {"emulation 5", Lines({{10, "5"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"emulation -1", Lines({{10, "-1"}}), [](CallerRecord& W) { W.UseAnsi = false; }},
        {"node 42 as written", Lines({{11, "42"}}), [](CallerRecord& W) { W.Node = "42"; }},
        {"no node line", DosLines(std::vector<std::string>(Door32.begin(), Door32.begin() + 10)),
         [](CallerRecord& W) { W.Node = ""; }},
        // Only blanks, tabs and line ends come before a number.
        {"blanks and a tab before the numbers", Lines({{1, " \t2"}, {10, "  1"}}), [](CallerRecord&) {}},
        {"ends after line 3", DosLines(std::vector<std::string>(Door32.begin(), Door32.begin() + 3)),
         [](CallerRecord& W) {
             W.Name = ""; W.UserNumber = 0; W.Security = 0; W.MinutesAtStart = 0; W.Node = "";
             W.UseAnsi = false; W.NoGraphics = true;
         }},
        {"Ctrl-Z where line 7 begins", DosLines(std::vector<std::string>(Door32.begin(), Door32.begin() + 6)) +
                                           "\x1a" + DosLines({"Johnny b", "100", "60", "1", "3"}),
         [](CallerRecord& W) {
             W.Name = ""; W.Security = 0; W.MinutesAtStart = 0; W.UseAnsi = false; W.NoGraphics = true;
             W.Node = "";
         }},
        {"empty file", "", [](CallerRecord& W) {
             W = CallerRecord{};
             W.LocalMode = true; W.NoGraphics = true;
         }},
        // Linux BBSes end its lines with LF alone.
        {"LF line ends", Ended(Door32, {"\n"}), [](CallerRecord&) {}},
        {"CR line ends", Ended(Door32, {"\r"}), [](CallerRecord&) {}},
        {"CR LF, LF and CR mixed", Ended(Door32, {"\r\n", "\n", "\r", "\n", "\r\n"}), [](CallerRecord&) {}},
        {"CR LF, then LF alone: an empty line 6 between",
         Ended(WithLines(Door32, {{6, ""}}), {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\n"}),
         [](CallerRecord&) {}},
        {"Ctrl-Z after an LF where line 7 begins",
         Ended(std::vector<std::string>(Door32.begin(), Door32.begin() + 6), {"\n"}) + "\x1a" +
             Ended({"Johnny b", "100", "60", "1", "3"}, {"\n"}),
         [](CallerRecord& W) {
             W.Name = ""; W.Security = 0; W.MinutesAtStart = 0; W.UseAnsi = false; W.NoGraphics = true;
             W.Node = "";
         }},
        // The rest reads empty and 0: handle 0, which the PC refuses.
        {"Ctrl-Z after line 1", "2\n\x1a" + Ended(std::vector<std::string>(Door32.begin() + 1, Door32.end()), {"\n"}),
         [](CallerRecord& W) {
             W = CallerRecord{};
             W.CommType = 2; W.Port = 1; W.NoGraphics = true;
         }},
    });
}

// A comm type the door does not serve ends the program right after line 1,
// with exit code 0 and its line on standard output; COM1 keeps its wiring
// (no hand-over) and no port is used. Type 2 beside them hands the line
// over, so the wiring tells the two apart.
TEST_F(DropFileTest, Door32CommTypesTheDoorDoesNotServe)
{
    cfgtest::EnvSetting Com1("TAVRIX_COM1");
    unsetenv("TAVRIX_COM1");
    struct Case {
        std::string Type;
        std::string Line;
    };
    for (const Case& C : std::vector<Case>{
             {"3", "DOOR32.SYS comm type 3: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
             {"-1", "DOOR32.SYS comm type -1: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
             {"65538", "DOOR32.SYS comm type 65538: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
             {"2147483647",
              "DOOR32.SYS comm type 2147483647: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
             {"$10", "DOOR32.SYS comm type 16: the door takes 0 (local), 1 (serial) or 2 (telnet)\r\n"},
         }) {
        SCOPED_TRACE(C.Type);
        PcResetForTest();
        DosCaptureStdOut(&Screen);
        Screen.clear();
        EXPECT_EQ(ExitCodeOf([&] { ReadWith(ReadDoor32, DosLines(WithLines(Door32, {{1, C.Type}}))); }), 0);
        EXPECT_EQ(Screen, C.Line);
        if (Drop.mode != TextMode::Closed) Close(Drop);
        EXPECT_EQ(ComPortWiring(1).at(0), "TAVRIX_COM1 unset: /dev/ttyS0");
        EXPECT_FALSE(ComPortsInUse());
    }

    PcResetForTest();
    DosCaptureStdOut(&Screen);
    Screen.clear();
    ReadWith(ReadDoor32, DosLines(Door32));
    EXPECT_EQ(Screen, "");
    EXPECT_EQ(ComPortWiring(1).at(0), "fd:7,telnet, the drop file's handle (TAVRIX_COM1 unset)");
    EXPECT_FALSE(ComPortsInUse());
}

TEST_F(DropFileTest, Door32BadNumbers)
{
    for (int Line : {1, 2, 3, 5, 8, 9, 10}) {
        SCOPED_TRACE(Line);
        ExpectBadNumber(ReadDoor32, DosLines(WithLines(Door32, {{Line, "X1"}})));
    }
    // A form feed is no blank: the number is empty.
    ExpectBadNumber(ReadDoor32, DosLines(WithLines(Door32, {{2, "\f7"}})));
    // An empty handle line: the speed is read from the BBS's name.
    ExpectBadNumber(ReadDoor32, DosLines(WithLines(Door32, {{2, ""}})));
}

// ---- OpenDropFile ----------------------------------------------------------

TEST_F(DropFileTest, KindChosenByName)
{
    cfgtest::EnvSetting DriveC("TAVRIX_DRIVE_C");
    DriveC.Set(Dir.string());
    struct Row {
        const char* DosName;
        const char* HostName;
        const std::vector<std::string>* Format;
    };
    const Row Rows[] = {
        {"DORINFO1.DEF", "DORINFO1.DEF", &Dorinfo},
        {"DOOR.SYS", "DOOR.SYS", &DoorSys},
        {"CURRUSER.BBS", "CURRUSER.BBS", &CurrUser},
        {"C:\\PCB\\CURRUSER.3", "PCB/CURRUSER.3", &CurrUser},
        {"C:\\BBS\\NODE1\\DORINFO1.DEF", "BBS/NODE1/DORINFO1.DEF", &Dorinfo},
        // The directory counts, and CURRUSER is tested first.
        {"C:\\CURRUSER\\DOOR.SYS", "CURRUSER/DOOR.SYS", &CurrUser},
        {"C:\\X\\DOOR.SYS\\DORINFO1.DEF", "X/DOOR.SYS/DORINFO1.DEF", &Dorinfo},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.DosName);
        WriteFile(R.HostName, DosLines(*R.Format));
        TextFile F;
        CallerRecord Info = StartingCaller();
        int32_t Size = -1;
        OpenDropFile(R.DosName, F, Info, Size);
        EXPECT_EQ(Size, static_cast<int32_t>(DosLines(*R.Format).size()));
        EXPECT_EQ(Info.Name.Std(), "JOHN SMITH");
        EXPECT_EQ(Info.Port, 2);
        // Each format's Phone tells the readers apart.
        EXPECT_EQ(Info.Phone.Std(), R.Format == &Dorinfo ? "No Phone record" : "217 555-1234");
        EXPECT_EQ(Info.UserNumber, R.Format == &DoorSys ? 42 : R.Format == &CurrUser ? 17 : 0);
        ASSERT_NE(F.mode, TextMode::Closed);
        Close(F);
    }
}

// DOOR32.SYS is tested after the older kinds: a name that holds one of
// their words as well is read by that kind's reader.
TEST_F(DropFileTest, Door32ChosenAfterTheOlderKinds)
{
    cfgtest::EnvSetting DriveC("TAVRIX_DRIVE_C");
    DriveC.Set(Dir.string());
    struct Row {
        const char* DosName;
        const char* HostName;
        const std::vector<std::string>* Format;
        Reader Expected;
    };
    const Row Rows[] = {
        {"DOOR32.SYS", "DOOR32.SYS", &Door32, ReadDoor32},
        {"C:\\BBS\\NODE1\\DOOR32.SYS", "BBS/NODE1/DOOR32.SYS", &Door32, ReadDoor32},
        {"C:\\A\\DOOR32.SYS\\X.SYS", "A/DOOR32.SYS/X.SYS", &Door32, ReadDoor32},
        {"C:\\DOOR.SYS\\DOOR32.SYS", "DOOR.SYS/DOOR32.SYS", &DoorSys, ReadDoorSys},
        {"C:\\B\\DOOR32.SYS\\DOOR.SYS", "B/DOOR32.SYS/DOOR.SYS", &DoorSys, ReadDoorSys},
        {"C:\\DORINFO1.DEF\\DOOR32.SYS", "DORINFO1.DEF/DOOR32.SYS", &Dorinfo, ReadDorinfo},
        {"C:\\CURRUSER\\DOOR32.SYS", "CURRUSER/DOOR32.SYS", &CurrUser, ReadCurrUser},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.DosName);
        WriteFile(R.HostName, DosLines(*R.Format));
        TextFile F;
        CallerRecord Info = StartingCaller();
        int32_t Size = -1;
        OpenDropFile(R.DosName, F, Info, Size);
        EXPECT_EQ(Size, static_cast<int32_t>(DosLines(*R.Format).size()));
        ASSERT_NE(F.mode, TextMode::Closed);
        Close(F);
        cfgtest::ExpectSameCaller(Info, ReadWith(R.Expected, DosLines(*R.Format)));
    }
}

TEST_F(DropFileTest, NameOfNoKnownKindIsNotOpened)
{
    WriteFile("PCBOARD.SYS", DosLines(DoorSys));
    TextFile F;
    CallerRecord Info = StartingCaller();
    int32_t Size = -1;
    OpenDropFile("PCBOARD.SYS", F, Info, Size);
    EXPECT_EQ(F.mode, TextMode::Closed);
    EXPECT_EQ(Size, -1);
    cfgtest::ExpectSameCaller(Info, StartingCaller());
    EXPECT_EQ(ExitCodeOf([&] { Close(F); }), 103);
}

TEST_F(DropFileTest, MissingFileIsRunTimeError2)
{
    TextFile F;
    CallerRecord Info = StartingCaller();
    int32_t Size = -1;
    EXPECT_EQ(ExitCodeOf([&] { OpenDropFile("DOOR.SYS", F, Info, Size); }), 2);
    EXPECT_EQ(Screen, "Runtime error 2\r\n");
}

TEST_F(DropFileTest, MultiNodeLocksAWholeNonEmptyFile)
{
    struct Row {
        const char* Name;
        bool Multi;
        std::string Bytes;
        bool Locked;
    };
    const Row Rows[] = {
        {"DOOR.SYS", false, DosLines(DoorSys), false},
        {"DOOR.SYS", true, DosLines(DoorSys), true},
        {"DOOR.SYS", true, "", false},
        {"DOOR32.SYS", false, DosLines(Door32), false},
        {"DOOR32.SYS", true, DosLines(Door32), true},
        {"DOOR32.SYS", true, "", false},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(testing::Message() << R.Name << ", MultiNode " << R.Multi << ", " << R.Bytes.size() << " bytes");
        WriteFile(R.Name, R.Bytes);
        MultiNode = R.Multi;
        TextFile F;
        CallerRecord Info = StartingCaller();
        int32_t Size = -1;
        OpenDropFile(R.Name, F, Info, Size);
        EXPECT_EQ(Size, static_cast<int32_t>(R.Bytes.size()));
        // Another node's attempt on the last byte of the file.
        uint16_t Other = 0;
        ASSERT_EQ(DosOpen(R.Name, DosOpenRead, Other), DosOk);
        uint32_t Last = R.Bytes.empty() ? 0 : static_cast<uint32_t>(R.Bytes.size() - 1);
        uint16_t Result = DosLock(Other, false, Last, 1);
        EXPECT_EQ(Result, R.Locked ? DosLockViolation : DosOk);
        if (Result == DosOk) DosLock(Other, true, Last, 1);
        DosClose(Other);
        EXPECT_EQ(Screen, "");
        Close(F);
    }
}

}  // namespace
