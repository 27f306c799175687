// SPDX-License-Identifier: MIT
// The capture writer: the pcap bytes of the file header and of each kind of
// message, appending from several writers and processes, the descriptor it
// keeps, and how it fails.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Capture.h"

using boardrt::sim::Capture;
using Bytes = std::vector<uint8_t>;

namespace {

// Hex digits to bytes; blanks and '|' only separate the fields for the reader.
Bytes hex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '|') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Magic a1b2c3d4 (µs), version 2.4, zone 0, accuracy 0, snap length 65535,
// link type 209; all little-endian.
const Bytes fileHeader = hex("d4c3b2a1 0200 0400 00000000 00000000 ffff0000 d1000000");

class CaptureFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/boardrt-capture.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/bus.pcap";
    }

    void TearDown() override
    {
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }

    Bytes contents() const
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void create(Capture& capture)
    {
        std::string error;
        ASSERT_TRUE(capture.open(path, true, error)) << error;
    }

    std::string dir;
    std::string path;
};

// --- one message, one record ----------------------------------------------------

struct RecordCase {
    const char* name;
    int bus;
    uint16_t address;
    uint16_t flags;
    const char* data;  // hex
    int64_t micros;    // the wall clock, µs since 1970
    // Record header (seconds, µs, kept length, length), then bus | flags |
    // address | data.
    const char* record;
};

const RecordCase recordCases[] = {
    {"WriteOfZeroToTheClock", 1, 0x68, 0x0000, "00", 0,
     "00000000 00000000 07000000 07000000 | 01 | 00000000 | d0 | 00"},
    {"SevenByteRead", 1, 0x68, 0x0001, "59582301140324", 2500001,
     "02000000 21a10700 0d000000 0d000000 | 01 | 00000001 | d1 | 59582301140324"},
    {"QuickWriteHasNoData", 2, 0x50, 0x0000, "", 1000000,
     "01000000 00000000 06000000 06000000 | 02 | 00000000 | a0"},
    {"EmptyReadOnAnotherBus", 7, 0x77, 0x0001, "", 999999,
     "00000000 3f420f00 06000000 06000000 | 07 | 00000001 | ef"},
    // The flags go out big-endian whole: bits beyond the read bit stay.
    {"OtherFlagsKept", 2, 0x40, 0x4401, "0102", 0,
     "00000000 00000000 08000000 08000000 | 02 | 00004401 | 81 | 0102"},
    // Ten-bit 0x3a5: 11110 A9 A8 R, then A7..A0.
    {"TenBitWrite", 0, 0x3a5, 0x0010, "42", 0,
     "00000000 00000000 08000000 08000000 | 00 | 00000010 | f6 a5 | 42"},
    {"TenBitRead", 0, 0x3a5, 0x0011, "4243", 0,
     "00000000 00000000 09000000 09000000 | 00 | 00000011 | f7 a5 | 4243"},
    // A day into 1970: the seconds carry on.
    {"LateBoardTime", 2, 0x68, 0x0000, "00", 86400000123ll,
     "80510100 7b000000 07000000 07000000 | 02 | 00000000 | d0 | 00"},
    // A wall clock before 1970 is stamped at pcap's start, one past 2106
    // (2^32 s) with its last second.
    {"BeforeNineteenSeventy", 2, 0x68, 0x0000, "00", -1500000,
     "00000000 00000000 07000000 07000000 | 02 | 00000000 | d0 | 00"},
    {"PastPcapSeconds", 2, 0x68, 0x0000, "00", 4294967296000005ll,
     "ffffffff 05000000 07000000 07000000 | 02 | 00000000 | d0 | 00"},
    {"ADayIn2024", 2, 0x68, 0x0000, "00", 1704067200000001ll,
     "80009265 01000000 07000000 07000000 | 02 | 00000000 | d0 | 00"},
};

class CaptureRecord : public CaptureFile, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CaptureRecord, IsItsBytes)
{
    const RecordCase& c = GetParam();
    Capture capture;
    create(capture);
    const Bytes data = hex(c.data);
    capture.message(c.bus, c.address, c.flags, data.data(), data.size(), c.micros);
    EXPECT_EQ(contents(), fileHeader + hex(c.record));
    EXPECT_EQ(capture.writeError(), "");
}

INSTANTIATE_TEST_SUITE_P(Messages, CaptureRecord, ::testing::ValuesIn(recordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                             return std::string(info.param.name);
                         });

// A message longer than the snap length: its first bytes, and its real length.
TEST_F(CaptureFile, LongMessageCutAtTheSnapLength)
{
    Capture capture;
    create(capture);
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    capture.message(2, 0x50, 0x0001, data.data(), data.size(), 0);
    const Bytes file = contents();
    ASSERT_EQ(file.size(), fileHeader.size() + 16 + 65535);
    const Bytes head(file.begin() + 24, file.begin() + 24 + 22);
    EXPECT_EQ(head, hex("00000000 00000000 ffff0000 76110100 | 02 | 00000001 | a1"));
    EXPECT_TRUE(std::equal(file.begin() + 24 + 22, file.end(), data.begin()));
}

// --- the file ---------------------------------------------------------------------

// The first writer makes the file; others of the same run append to it,
// their records in the order they were written, with no second header.
TEST_F(CaptureFile, SecondWriterAppends)
{
    Capture first;
    Capture second;
    create(first);
    const uint8_t zero = 0;
    first.message(2, 0x68, 0, &zero, 1, 0);
    std::string error;
    ASSERT_TRUE(second.open(path, false, error)) << error;
    second.message(2, 0x50, 1, nullptr, 0, 10);
    first.message(2, 0x68, 1, &zero, 1, 20);
    EXPECT_EQ(contents(), fileHeader +
                              hex("00000000 00000000 07000000 07000000 02 00000000 d0 00") +
                              hex("00000000 0a000000 06000000 06000000 02 00000001 a1") +
                              hex("00000000 14000000 07000000 07000000 02 00000001 d1 00"));
}

// A new run's file starts over.
TEST_F(CaptureFile, CreateEmptiesAnOldFile)
{
    {
        std::ofstream old(path, std::ios::binary);
        old << "what an earlier run left";
    }
    Capture capture;
    create(capture);
    EXPECT_EQ(contents(), fileHeader);
}

TEST_F(CaptureFile, OpenFailsWithTheSystemsReason)
{
    Capture capture;
    std::string error;
    EXPECT_FALSE(capture.open(path, false, error));  // nobody made it
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_FALSE(capture.isOpen());
    const uint8_t zero = 0;
    capture.message(2, 0x68, 0, &zero, 1, 0);  // nothing to write to: nothing happens
    EXPECT_FALSE(capture.open(dir + "/no-such-folder/bus.pcap", true, error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// A full disk: the header cannot be written, or later a record cannot.
TEST_F(CaptureFile, WriteFailureKept)
{
    Capture capture;
    std::string error;
    EXPECT_FALSE(capture.open("/dev/full", true, error));
    EXPECT_EQ(error, std::strerror(ENOSPC));
    EXPECT_FALSE(capture.isOpen());

    ASSERT_TRUE(capture.open("/dev/full", false, error)) << error;
    EXPECT_EQ(capture.writeError(), "");
    const uint8_t zero = 0;
    capture.message(2, 0x68, 0, &zero, 1, 0);
    EXPECT_EQ(capture.writeError(), std::strerror(ENOSPC));
}

// A record that does not fit in what the file may still hold (a full disk;
// here a file size limit) is taken off again: the file ends after the last
// whole record, the failure is kept where every process of the run looks,
// and no record follows it, not even one that would fit. A writer that finds
// a failure kept there by another writes nothing either.
TEST_F(CaptureFile, RecordCutShortIsTakenOffAndEndsTheCapture)
{
    const Bytes small = hex("00000000 00000000 06000000 06000000 | 02 | 00000000 | a0");
    {
        Capture capture;
        create(capture);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Room for one small record and most of a 32-byte one.
        const rlim_t room = fileHeader.size() + small.size() + 30;
        const rlimit limit = {room, room};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(10);
        }
        int firstError = 0;
        Capture capture;
        std::string error;
        if (!capture.open(path, false, error)) {
            _exit(11);
        }
        capture.shareFailures(&firstError);
        const Bytes ten(10, 0x5a);
        capture.message(2, 0x50, 0, nullptr, 0, 0);              // fits
        capture.message(2, 0x50, 0, ten.data(), ten.size(), 0);  // 30 of 32 bytes
        capture.message(2, 0x50, 0, nullptr, 0, 0);              // would fit
        if (firstError != EFBIG || capture.writeError() != std::strerror(EFBIG)) {
            _exit(12);
        }
        Capture other;
        other.open(path, false, error);
        int othersError = ENOSPC;
        other.shareFailures(&othersError);
        other.message(2, 0x50, 0, nullptr, 0, 0);
        _exit(othersError == ENOSPC && other.writeError().empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: setrlimit, 11: open, 12: the failure not kept, 13: the other writer wrote";
    EXPECT_EQ(contents(), fileHeader + small);
}

// The descriptor of `file` in this process, or -1.
int descriptorOf(const std::string& file)
{
    int found = -1;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == file) {
            found = std::atoi(entry->d_name);
        }
    }
    closedir(fds);
    return found;
}

// The file keeps a high descriptor, closed on exec (every program of a run
// opens the capture for itself), and the low numbers stay the program's.
TEST_F(CaptureFile, DescriptorHighAndClosedOnExec)
{
    Capture capture;
    create(capture);
    const int fd = descriptorOf(path);
    EXPECT_GE(fd, Capture::lowestDescriptor);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    capture.close();
    EXPECT_EQ(descriptorOf(path), -1);
}

// With standard input closed and a descriptor limit below the usual high
// number, the capture still never takes descriptor 0.
TEST_F(CaptureFile, ClosedStandardDescriptorNotTakenUnderALowLimit)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit low = {20, 20};
        ::close(0);
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
            _exit(10);
        }
        Capture capture;
        std::string error;
        if (!capture.open(path, true, error)) {
            _exit(11);
        }
        const int fd = descriptorOf(path);
        _exit(fd > 2 && fd < 20 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setrlimit, 11: open failed, 12: low descriptor";
    EXPECT_EQ(contents(), fileHeader);
}

// Several processes appending at once, with no lock between them: every
// record arrives whole (each goes out in one write), each process's in its
// own order. Lengths on both sides of the writer's stack buffer.
TEST_F(CaptureFile, ProcessesAppendingAtOnceLeaveWholeRecords)
{
    constexpr int writers = 4;
    constexpr int perWriter = 300;
    {
        Capture capture;
        create(capture);
    }
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Capture capture;
            std::string error;
            if (!capture.open(path, false, error)) {
                _exit(1);
            }
            Bytes data(1200);
            for (int i = 0; i < perWriter; ++i) {
                const size_t length = static_cast<size_t>(i * 4) % data.size();
                for (size_t k = 0; k < length; ++k) {
                    data[k] = static_cast<uint8_t>(w * 31 + i + k);
                }
                capture.message(w, 0x50, 0, data.data(), length, static_cast<int64_t>(i));
            }
            _exit(capture.writeError().empty() ? 0 : 2);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const Bytes file = contents();
    ASSERT_GE(file.size(), fileHeader.size());
    ASSERT_TRUE(std::equal(fileHeader.begin(), fileHeader.end(), file.begin()));
    int next[writers] = {};
    size_t at = fileHeader.size();
    auto little = [&](size_t p) {
        return static_cast<uint32_t>(file[p] | file[p + 1] << 8 | file[p + 2] << 16 |
                                     static_cast<uint32_t>(file[p + 3]) << 24);
    };
    while (at < file.size()) {
        ASSERT_LE(at + 16 + 6, file.size());
        const uint32_t micros = little(at + 4);
        const uint32_t kept = little(at + 8);
        ASSERT_LE(at + 16 + kept, file.size());
        const int w = file[at + 16];
        ASSERT_LT(w, writers);
        const int i = next[w]++;
        ASSERT_EQ(micros, static_cast<uint32_t>(i)) << "writer " << w;
        const size_t length = static_cast<size_t>(i * 4) % 1200;
        ASSERT_EQ(kept, 6 + length) << "writer " << w << " record " << i;
        ASSERT_EQ(file[at + 21], 0xa0);
        for (size_t k = 0; k < length; ++k) {
            ASSERT_EQ(file[at + 22 + k], static_cast<uint8_t>(w * 31 + i + k))
                << "writer " << w << " record " << i << " byte " << k;
        }
        at += 16 + kept;
    }
    for (int w = 0; w < writers; ++w) {
        EXPECT_EQ(next[w], perWriter) << "writer " << w;
    }
}

}  // namespace
