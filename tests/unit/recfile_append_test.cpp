// A record file read while another program appends to it: the part of a
// record that is in the file yet is read again until the rest has come, and
// only a part that stays short is the end of a damaged file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/boot.h"
#include "platform/dos/dos.h"
#include "platform/hw/hostloop.h"
#include "platform/rtl/recfile.h"
#include "platform/rtl/runtime.h"
#include "support/tempdir.h"

namespace {

class RecordAppend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.Enter("tavrix-append-"));
        dir_ = work_.Path();
        DosForgetHostNames();
        RuntimeTrapHalt(true);
        PcSetTestClock(true);
    }
    void TearDown() override
    {
        PcResetForTest();
        RuntimeTrapHalt(false);
        DosCaptureStdOut(nullptr);
        ASSERT_TRUE(work_.Leave());
    }

    // The run-time error reading the next record ends the program with, -1
    // if none; the record read goes to rec.
    static int ReadError(RecordFile& f, char* rec)
    {
        std::string out;
        DosCaptureStdOut(&out);
        try {
            Read(f, rec);
        } catch (const ProgramHalted& h) {
            DosCaptureStdOut(nullptr);
            return h.code;
        }
        DosCaptureStdOut(nullptr);
        return -1;
    }

    // What the other program writes later: the rest of its record.
    static inline std::string Rest;
    static void AppendRest(void*)
    {
        int fd = open("r.dat", O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, Rest.data(), Rest.size()), static_cast<ssize_t>(Rest.size()));
        close(fd);
    }

    testsupport::WorkDir work_;
    std::string dir_;
};

const std::string First = std::string(66, 'a') + "\n";
const std::string Second = std::string(66, 'b') + "\n";

// Another node's record, 30 of its 67 bytes in the file when the search gets
// there and the rest 3 ms later: the search reads it whole.
TEST_F(RecordAppend, ARecordHalfWrittenIsReadOnceItIsWhole)
{
    std::ofstream("r.dat", std::ios::binary) << First << Second.substr(0, 30);
    Rest = Second.substr(30);
    RecordFile f;
    Assign(f, "r.dat");
    Reset(f, 67, RecordAccess::ReadWrite);
    char rec[67];
    ASSERT_EQ(ReadError(f, rec), -1);
    EXPECT_EQ(std::string(rec, 67), First);
    ASSERT_FALSE(Eof(f));
    int64_t Start = PcClockMs();
    HostTimerAtUs(PcClockUs() + 2500, AppendRest, nullptr);
    ASSERT_EQ(ReadError(f, rec), -1);
    EXPECT_EQ(std::string(rec, 67), Second);
    EXPECT_EQ(PcClockMs() - Start, 3);
    EXPECT_TRUE(Eof(f));
    EXPECT_EQ(FilePos(f), 2);
    Close(f);
}

// Stray bytes that stay short are a damaged file: run-time error 100 after
// ten looks a millisecond apart.
TEST_F(RecordAppend, AShortRecordThatStaysShortIsError100)
{
    std::ofstream("r.dat", std::ios::binary) << First << "xyz";
    RecordFile f;
    Assign(f, "r.dat");
    Reset(f, 67, RecordAccess::ReadWrite);
    char rec[67];
    ASSERT_EQ(ReadError(f, rec), -1);
    int64_t Start = PcClockMs();
    EXPECT_EQ(ReadError(f, rec), 100);
    EXPECT_EQ(PcClockMs() - Start, 10);
    Close(f);
}

}  // namespace
