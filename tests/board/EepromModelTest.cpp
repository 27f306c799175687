// SPDX-License-Identifier: MIT
// The "eeprom" chip model through its chip interface: page writes rolling
// over inside the page, reads rolling over at the end of memory, the write
// cycle and acknowledge polling, write protection, contents kept in a file,
// its options and the state block that processes hand each other; and the
// files it keeps, found and replaced whole (ModelFile).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChipScript.h"
#include "EepromModel.h"
#include "ModelFile.h"

using namespace chipscript;
using boardrt::sim::eepromModel;
using boardrt::sim::I2cDevice;
using boardrt::sim::ModelFileReads;
using boardrt::sim::setModelFileReads;

namespace {

// Reads the whole memory from address 0 (past any write cycle).
Bytes wholeMemory(I2cDevice& chip, size_t size, unsigned addrWidth)
{
    // The chip is driven directly here, not through a Runner, so each start is checked as it is
    // made and the result is bytes to compare, not a log.
    Bytes out(size);
    // The zero address must have as many bytes as the part expects. With one byte too few the chip
    // keeps its old address counter, and the read would begin wherever the last transfer left off.
    Bytes address(addrWidth, 0);
    // Ten seconds in µs. The longest write cycle the options accept is 1000000 µs, so a cycle
    // begun near time 0 is long over and the starts below are acknowledged.
    const uint64_t later = 10000000;
    EXPECT_TRUE(chip.start(false, later));
    EXPECT_EQ(chip.write(address.data(), address.size(), later), address.size());
    // A repeated start, with no stop between, turns the transfer round; the read goes on from the
    // address just written.
    EXPECT_TRUE(chip.start(true, later));
    chip.read(out.data(), out.size(), later);
    chip.stop(later);
    return out;
}

// A scratch folder, removed with what is in it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp fills in the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/eeprom-test-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
        EXPECT_NE(path, "");
    }
    // The files go first because rmdir removes only an empty folder. Names that were handed out
    // but not created make unlink fail, which is ignored; a symbolic link is removed itself, not
    // what it points to.
    ~TempDir()
    {
        for (const std::string& f : files) {
            unlink((path + "/" + f).c_str());
        }
        rmdir(path.c_str());
    }
    // Gives the full path of a name in the folder and notes it for removal. It creates nothing: a
    // test may pass the path to a chip, to symlink or to mkfifo. A file made in the folder without
    // going through here would keep the folder from being removed.
    std::string file(const std::string& name)
    {
        files.push_back(name);
        return path + "/" + name;
    }
    // Public so that tests can also name the folder itself, or paths in it that must not exist and
    // need no removal.
    std::string path;

private:
    std::vector<std::string> files;
};

// The whole file as bytes. A file that cannot be opened gives the same empty result as an empty
// one, so callers compare with the full contents they expect.
Bytes readFile(const std::string& path)
{
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    // An int, since erased memory is full of 0xff: kept in a signed char, the first such byte
    // would look like EOF and end the read early.
    int c;
    while ((c = fgetc(f)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    fclose(f);
    return out;
}

// Makes the file or overwrites it in place. The ASSERTs need a void function and leave only this
// one when they fail; the calling test goes on with the failure recorded.
void writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// The names in a folder, sorted, without . and ..
std::vector<std::string> namesIn(const std::string& folder)
{
    // Stays empty when the folder cannot be opened, so a comparison with expected names fails
    // instead of passing unnoticed.
    std::vector<std::string> names;
    // readdir64: on a 32-bit program the plain readdir gives up (EOVERFLOW)
    // on a file system whose entry offsets need 64 bits, as under qemu-arm.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent64* entry = readdir64(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    // A folder is listed in no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The data bytes of one write land inside the page of its address: past the
// page's end they go on at its start.
TEST(EepromModel, PageWriteRollsOverInsideThePage)
{
    // Expected addresses follow one rule: drop the address bits above the size, keep the page's
    // base, and count inside the page. On a 24c32, 0xf03f becomes 0x03f, the last byte of the page
    // at 0x020; 0x55 goes there and 0x66 to 0x020. Ten bytes sent to an 8-byte page at 0 leave 9
    // and 10 on top of 1 and 2.
    const struct {
        const char* what;
        const char* options;
        // Size and address width have to match the chip that the options make: they decide how
        // much memory is read back and how many address bytes are sent to do it.
        size_t size;
        unsigned addrWidth;
        Bytes message;  // address bytes, then data
        // Every address that no longer holds 0xff afterwards, with its final value; where a byte
        // was overwritten in the same message, only the later one is listed.
        std::vector<std::pair<size_t, uint8_t>> stored;
    } cases[] = {
        {"24c02: four bytes at 0x06 cross the 8-byte page's end",
         "part=24c02",
         256,
         1,
         {0x06, 0x11, 0x22, 0x33, 0x44},
         {{0x06, 0x11}, {0x07, 0x22}, {0x00, 0x33}, {0x01, 0x44}}},
        {"24c02: the last page",
         "part=24c02",
         256,
         1,
         {0xfe, 0x0a, 0x0b, 0x0c},
         {{0xfe, 0x0a}, {0xff, 0x0b}, {0xf8, 0x0c}}},
        {"24c02: more than a page overwrites its first bytes",
         "part=24c02",
         256,
         1,
         {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {{0, 9}, {1, 10}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {"24c01: address bits above 128 bytes are ignored",
         "part=24c01",
         128,
         1,
         {0x87, 0x5a},
         {{0x07, 0x5a}}},
        {"24c32: 32-byte pages, two address bytes",
         "part=24c32",
         4096,
         2,
         {0x00, 0x1e, 0x11, 0x22, 0x33},
         {{0x1e, 0x11}, {0x1f, 0x22}, {0x00, 0x33}}},
        {"24c32: address bits above 4 KiB are ignored",
         "part=24c32",
         4096,
         2,
         {0xf0, 0x3f, 0x55, 0x66},
         {{0x03f, 0x55}, {0x020, 0x66}}},
        {"24c64 in capitals",
         "part=24C64",
         8192,
         2,
         {0x1f, 0xff, 0x77, 0x88},
         {{0x1fff, 0x77}, {0x1fe0, 0x88}}},
        {"24c512: 128-byte pages",
         "part=24c512",
         65536,
         2,
         {0x12, 0x7f, 0x01, 0x02},
         {{0x127f, 0x01}, {0x1200, 0x02}}},
        {"an older 24c32 with 8-byte pages",
         "part=24c32,page=8",
         4096,
         2,
         {0x00, 0x06, 0x01, 0x02, 0x03},
         {{0x06, 0x01}, {0x07, 0x02}, {0x00, 0x03}}},
        {"by size: 16-byte pages by default at 1 KiB",
         "size=1024",
         1024,
         2,
         {0x01, 0x1e, 0x01, 0x02, 0x03},
         {{0x11e, 0x01}, {0x11f, 0x02}, {0x110, 0x03}}},
        {"by size, page and addr-width",
         "size=256,page=4,addr-width=2",
         256,
         2,
         {0x00, 0x03, 0x01, 0x02},
         {{0x03, 0x01}, {0x00, 0x02}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " [" + c.options + "]");
        auto chip = make(eepromModel, c.options);
        // A refused chip ends the whole test here, so later cases do not run; the trace above
        // names the case at fault.
        ASSERT_NE(chip, nullptr);
        // The count includes the address bytes and those that roll over: the chip acknowledges
        // them all. There is no third entry, because a stop logs nothing.
        EXPECT_EQ(Runner(*chip).run(put(c.message)),
                  (std::vector<std::string>{"ack", "acked " + std::to_string(c.message.size())}));
        // Comparing the whole memory, and not just the bytes listed, also catches a write that
        // strays into another page.
        Bytes expected(c.size, 0xff);
        for (const auto& [address, value] : c.stored) {
            expected[address] = value;
        }
        EXPECT_EQ(wholeMemory(*chip, c.size, c.addrWidth), expected);
    }
}

// Follows the chip's address counter from one transfer to the next. After a read from 0xff of two
// bytes, the counter has passed 0xff and 0x00, so the next reads give addresses 1 and 2 (02 03),
// then 3 (04). After a page write at 0x06 of three bytes, which land at 6, 7 and 0, it stands on 1
// and the read gives 11.
TEST(EepromModel, ReadsRollOverAtTheEndOfMemory)
{
    // Scripts here run at time 0 throughout. That is why the case that stores data and then reads
    // sets write-cycle=0: with the default cycle, the read's start would not be acknowledged.
    runCases(eepromModel,
             {
                 {"sequential read past the end of a 24c02 goes on at 0",
                  "part=24c02,init=0102",
                  putGet({0xfe}, 4),
                  {"ack", "acked 1", "ack", "read ff ff 01 02"}},
                 {"and of a 24c32",
                  "part=24c32,init=0102",
                  putGet({0x0f, 0xfe}, 4),
                  {"ack", "acked 2", "ack", "read ff ff 01 02"}},
                 {"a current-address read goes on from the last byte read + 1",
                  "part=24c02,init=0102030405",
                  join({putGet({0xff}, 2), get(2), get(1)}),
                  {"ack", "acked 1", "ack", "read ff 01", "ack", "read 02 03", "ack", "read 04"}},
                 {"a current-address read after power-on starts at 0",
                  "part=24c02,init=a5",
                  get(1),
                  {"ack", "read a5"}},
                 {"an address written in a transfer of its own, then a read",
                  "part=24c02,init=00112233",
                  join({put({0x02}), get(2)}),
                  {"ack", "acked 1", "ack", "read 22 33"}},
                 {"after a page write the counter is on the next byte inside the page",
                  "part=24c02,write-cycle=0,init=00112233445566778899",
                  join({put({0x06, 0xaa, 0xbb, 0xcc}), get(1)}),
                  {"ack", "acked 4", "ack", "read 11"}},
                 {"a write cut short inside the address leaves the counter",
                  "part=24c32,init=0011",
                  join({put({0x00, 0x01}), put({0x05}), get(1)}),
                  {"ack", "acked 2", "ack", "acked 1", "ack", "read 11"}},
             });
}

// The stop of a write with data starts the write cycle; until it ends no
// start is acknowledged, so a program polls until one is.
TEST(EepromModel, WriteCycleAndAcknowledgePolling)
{
    // Times are chosen on both sides of a cycle's end. A stop at 100 plus 5000 µs gives 5100: a
    // start at 5099 gets "nak", one at 5100 "ack". A refused transfer leaves a single "nak" in the
    // log, as its other steps are skipped. Where no cycle may start, the next transfer comes at
    // most 1 µs later, and its "ack" is the proof. In the two-write case the second begins at
    // 5000, just as the first cycle ends, and its own runs to 10000.
    runCases(eepromModel,
             {
                 {"5 ms by default, from the stop",
                  "part=24c02",
                  join({put({0x10, 0x42}, 100), get(1, 100), put({0x10}, 5099), get(1, 5099),
                        putGet({0x10}, 1, 5100)}),
                  {"ack", "acked 2", "nak", "nak", "nak", "ack", "acked 1", "ack", "read 42"}},
                 {"its own length",
                  "part=24c32,write-cycle=20000",
                  join({put({0x00, 0x10, 0x42}, 0), put({0x00, 0x10}, 19999),
                        putGet({0x00, 0x10}, 1, 20000)}),
                  {"ack", "acked 3", "nak", "ack", "acked 2", "ack", "read 42"}},
                 {"none at write-cycle=0",
                  "part=24c02,write-cycle=0",
                  join({put({0x10, 0x42}, 7), putGet({0x10}, 1, 7)}),
                  {"ack", "acked 2", "ack", "acked 1", "ack", "read 42"}},
                 {"a write of the address alone starts none",
                  "part=24c02",
                  join({put({0x10}, 0), get(1, 1)}),
                  {"ack", "acked 1", "ack", "read ff"}},
                 {"nor does a read",
                  "part=24c02",
                  join({get(1, 0), get(1, 1)}),
                  {"ack", "read ff", "ack", "read ff"}},
                 {"a repeated start in place of the stop abandons the data",
                  "part=24c02",
                  join({putGet({0x10, 0x42}, 1, 0), putGet({0x10}, 1, 1)}),
                  {"ack", "acked 2", "ack", "read ff", "ack", "acked 1", "ack", "read ff"}},
                 {"each write starts a cycle of its own",
                  "part=24c02",
                  join({put({0x00, 0x01}, 0), put({0x08, 0x02}, 5000), put({0x08}, 9999),
                        putGet({0x00}, 9, 10000)}),
                  {"ack", "acked 2", "ack", "acked 2", "nak", "ack", "acked 1", "ack",
                   "read 01 ff ff ff ff ff ff ff 02"}},
                 {"write-protected: acknowledged, not stored, no cycle",
                  "part=24c02,wp=yes,init=00112233",
                  join({put({0x01, 0xaa, 0xbb}, 0), putGet({0x00}, 4, 0)}),
                  {"ack", "acked 3", "ack", "acked 1", "ack", "read 00 11 22 33"}},
             });
}

// Each block stands for one run of the board on the same file: make reads it, finish writes it.
// The file is checked between the runs, so a fault in saving is told apart from one in loading.
TEST(EepromModel, ContentsPersistInTheFile)
{
    TempDir dir;
    const std::string file = dir.file("mem.bin");
    const std::string options = "part=24c02,file=" + file;
    {
        auto chip = make(eepromModel, options);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(wholeMemory(*chip, 256, 1), Bytes(256, 0xff))
            << "a missing file is erased memory";
        // The stop is at time 0 and no later time reaches the chip before finish, so the write
        // cycle is still running when the contents are saved; the new bytes must be in the file
        // all the same.
        Runner(*chip).run(put({0x06, 0xde, 0xad, 0xbe, 0xef}));
        std::string error;
        EXPECT_TRUE(chip->finish(error)) << error;
    }
    // Written at 0x06 in an 8-byte page, the four bytes land at 6, 7, 0 and 1.
    Bytes expected(256, 0xff);
    expected[0x06] = 0xde;
    expected[0x07] = 0xad;
    expected[0x00] = 0xbe;
    expected[0x01] = 0xef;
    EXPECT_EQ(readFile(file), expected);
    {
        auto chip = make(eepromModel, options);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(wholeMemory(*chip, 256, 1), expected) << "the next run reads what this one left";
    }
    {
        // Write-protected, the file keeps its contents.
        auto chip = make(eepromModel, options + ",wp=yes");
        ASSERT_NE(chip, nullptr);
        // Two zero bytes for addresses 0 and 1, which hold be ef by now: if protection failed, the
        // file would visibly differ.
        Runner(*chip).run(put({0x00, 0x00, 0x00}));
        std::string error;
        EXPECT_TRUE(chip->finish(error)) << error;
        EXPECT_EQ(readFile(file), expected);
    }

    const std::string shortFile = dir.file("short.bin");
    // A file of the wrong length is refused in both directions, neither padded when short nor cut
    // when long, so a wrong part name cannot change the contents kept for another.
    writeFile(shortFile, Bytes(100, 0));
    EXPECT_EQ(refusal(eepromModel, "part=24c02,file=" + shortFile),
              "file=" + shortFile + ": 100 bytes, the eeprom holds 256");
    EXPECT_EQ(refusal(eepromModel, "part=24c01,file=" + file),
              "file=" + file + ": 256 bytes, the eeprom holds 128");
    EXPECT_EQ(refusal(eepromModel, "part=24c02,file=" + dir.path),
              "file=" + dir.path + ": Is a directory");

    // A folder that is not there: the end of the run says so.
    const std::string lost = dir.path + "/no-such-folder/mem.bin";
    // At make, a path with a missing folder looks like a file not made yet and is accepted as
    // erased memory. The error comes from finish, where the file has to be written.
    auto chip = make(eepromModel, "part=24c02,file=" + lost);
    ASSERT_NE(chip, nullptr);
    std::string error;
    EXPECT_FALSE(chip->finish(error));
    EXPECT_EQ(error, "file=" + lost + ": No such file or directory");

    // Without a file there is nothing to keep.
    auto plain = make(eepromModel, "part=24c02");
    ASSERT_NE(plain, nullptr);
    // Only the result counts here; `error` was last filled by the chip before.
    EXPECT_TRUE(plain->finish(error));
}

// The file is replaced whole at the end: a write that cannot finish (a full
// disk; here a file size limit) leaves the old contents and nothing beside
// them; a symbolic link stays and the file it names gets the contents; the
// file keeps its permission bits; something other than a regular file is
// refused before anything is read from it.
TEST(EepromModel, FileReplacedWholeOrNotAtAll)
{
    TempDir dir;
    const std::string file = dir.file("mem.bin");
    const Bytes old(256, 0x11);
    writeFile(file, old);
    // Set by chmod, which the umask does not alter, so the bits compared at the end are known
    // exactly.
    chmod(file.c_str(), 0640);
    // The size limit and the ignored signal hold for a whole process, and a lowered hard limit
    // cannot in general be raised again. A child takes them on, so that the rest of the tests can
    // still write files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process that exceeds the limit. Ignored, it lets the write
        // fail with EFBIG, which the model can report.
        signal(SIGXFSZ, SIG_IGN);
        // Less than the 256 bytes of the memory, so saving must fail with the new file part
        // written: the moment when the old contents could be lost.
        const rlimit limit = {100, 100};
        auto chip = make(eepromModel, "part=24c02,file=" + file);
        std::string error;
        if (chip == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(10);
        }
        Runner(*chip).run(put({0x00, 0x22}));
        const bool failed = !chip->finish(error);
        // A failed expectation in the child would not reach the parent's results, so the outcome
        // travels as the exit code. _exit also skips the destructor of `dir`, which would delete
        // the files that the parent is about to check.
        _exit(failed && error == "file=" + file + ": " + strerror(EFBIG) ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Must come before the exit code is used, which has a meaning only for a normal exit; a child
    // killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: set-up, 11: the failure not reported";
    EXPECT_EQ(readFile(file), old) << "the old contents stay";
    // A temporary file left behind by the failed save would show up as a second name.
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"mem.bin"}) << "nothing left beside it";

    const std::string link = dir.file("link.bin");
    // The target is relative and so is looked up from the link's own folder, not from the folder
    // the test runs in.
    ASSERT_EQ(symlink("mem.bin", link.c_str()), 0);
    {
        auto chip = make(eepromModel, "part=24c02,file=" + link);
        ASSERT_NE(chip, nullptr);
        Runner(*chip).run(put({0x00, 0x22}));
        std::string error;
        EXPECT_TRUE(chip->finish(error)) << error;
    }
    // Byte 0 is 0x22 through the link; the other 255 still being 0x11 shows that the model loaded
    // through the link as well as saving through it.
    Bytes expected = old;
    expected[0] = 0x22;
    EXPECT_EQ(readFile(file), expected);
    struct stat status2;
    // lstat looks at the link itself, the stat below at the file. A save that renamed its new file
    // over the link's name would leave a regular file here and the old contents in mem.bin.
    ASSERT_EQ(lstat(link.c_str(), &status2), 0);
    EXPECT_TRUE(S_ISLNK(status2.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(file.c_str(), &status2), 0);
    // The mask drops the file type and keeps the permission bits, which a newly made replacement
    // has only if they were carried over.
    EXPECT_EQ(status2.st_mode & 07777, 0640u);

    // Nothing ever opens this FIFO for writing. A plain blocking open for reading would wait for a
    // writer and hang the test, so the type has to be found out without one.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(eepromModel, "part=24c02,file=" + fifo),
              "file=" + fifo + ": not a regular file (a FIFO)");
    EXPECT_EQ(refusal(eepromModel, "part=24c02,file=/dev/null"),
              "file=/dev/null: not a regular file (a character device)");
}

// Read once: in the boardsim command each path is read at its first look
// and the same bytes come at every later one (a pipe is not read dry, a file
// changed meanwhile does not count); in the run's other processes the file
// is not looked at, the shared block bringing the contents.
TEST(EepromModel, FileReadOnceInARun)
{
    TempDir dir;
    const std::string file = dir.file("mem.bin");
    writeFile(file, Bytes(256, 0x33));
    const std::string options = "part=24c02,file=" + file;
    // The way files are read is one setting for the whole process. The destructor puts it back
    // even when an ASSERT returns early, so that later tests do not run with `once` or `none`.
    struct Restore {
        ~Restore() { setModelFileReads(ModelFileReads::everyTime); }
    } restore;

    setModelFileReads(ModelFileReads::once);
    auto first = make(eepromModel, options);
    ASSERT_NE(first, nullptr);
    // Three bytes would be refused if looked at again; the second chip being made, and holding
    // 0x33, shows that the bytes of the first look were used.
    writeFile(file, Bytes(3, 0));
    auto second = make(eepromModel, options);
    ASSERT_NE(second, nullptr) << "the second look gets the first bytes";
    EXPECT_EQ(wholeMemory(*second, 256, 1), Bytes(256, 0x33));

    // With `none`, neither a file of the wrong size nor a FIFO, whose path has not come up before
    // in this test, stops a chip from being made. The same options are refused under everyTime.
    setModelFileReads(ModelFileReads::none);
    auto attached = make(eepromModel, options);
    EXPECT_NE(attached, nullptr) << "a file of 3 bytes is not looked at";
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(make(eepromModel, "part=24c02,file=" + fifo), nullptr);

    // Back to reading every time, the bytes remembered under `once` no longer count and the file's
    // present 3 bytes are seen.
    setModelFileReads(ModelFileReads::everyTime);
    EXPECT_EQ(refusal(eepromModel, options), "file=" + file + ": 3 bytes, the eeprom holds 256");
}

// Where a file the run writes really is: links followed to the end, also
// to a file not made yet, so that two names of one file are seen as one;
// and whether it can be replaced, found out before the run by making and
// removing a file beside it.
TEST(ModelFile, PathsResolvedAndReplacementChecked)
{
    using boardrt::sim::canReplaceFile;
    using boardrt::sim::resolvedPath;
    TempDir dir;
    // The temporary folder may itself be reached through a link. As resolvedPath follows links in
    // the whole path, the expected names have to start from the folder's real path.
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    const std::string base = real;
    // to-link leads to to-there and on to there, a chain of two; to-new names a file that does not
    // exist; loop names itself.
    writeFile(dir.file("there"), Bytes(1, 0));
    ASSERT_EQ(symlink("there", dir.file("to-there").c_str()), 0);
    ASSERT_EQ(symlink("to-there", dir.file("to-link").c_str()), 0);
    ASSERT_EQ(symlink("not-yet", dir.file("to-new").c_str()), 0);
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);

    // Only the last part of a path may be missing: "new" resolves, while a missing folder gives
    // ENOENT. A chain of links that does not end gives ELOOP.
    const struct {
        const char* name;
        std::string resolved;  // "" for an error
        int error;
    } cases[] = {
        {"there", base + "/there", 0},
        {"to-there", base + "/there", 0},
        {"to-link", base + "/there", 0},
        {"to-new", base + "/not-yet", 0},
        {"new", base + "/new", 0},
        {"no-folder/new", "", ENOENT},
        {"loop", "", ELOOP},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since a success is also expected to leave 0 here.
        int error = 0;
        EXPECT_EQ(resolvedPath(dir.path + "/" + c.name, error), c.resolved) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    // A file that does not exist yet can be "replaced" too, provided its folder takes new files; a
    // folder and a FIFO are turned down by type.
    const struct {
        std::string path;
        int error;  // 0: it can
    } replacements[] = {
        {dir.path + "/there", 0},
        {dir.path + "/to-new", 0},
        {dir.path, EISDIR},
        {dir.path + "/fifo", EINVAL},
        {dir.path + "/no-folder/new", ENOENT},
    };
    for (const auto& r : replacements) {
        int error = 0;
        EXPECT_EQ(canReplaceFile(r.path, error), r.error == 0) << r.path;
        EXPECT_EQ(error, r.error) << r.path;
    }
    // The list has no "not-yet" either: checking to-new must not leave its target behind.
    EXPECT_EQ(namesIn(dir.path),
              (std::vector<std::string>{"fifo", "loop", "there", "to-link", "to-new", "to-there"}))
        << "the files made to find out are gone";
}

// The messages are compared word for word, as they are what a user sees: they quote the option as
// given and say what is allowed. The values sit close to the rules, such as size=1000, which is in
// range but no power of two, or write-cycle=1000001, one above the limit.
TEST(EepromModel, RefusesMalformedOptions)
{
    const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {"colour=red",
         "unknown option 'colour' (known: part, size, page, addr-width, write-cycle, wp, file, "
         "init, fill)"},
        {"part=24c04", "part=24c04: not one of 24c01, 24c02, 24c32, 24c64, 24c128, 24c256, 24c512"},
        {"part=", "part= needs a value"},
        {"part=24c02,size=256", "part=24c02 and size: give one"},
        {"part=24c32,addr-width=2", "part=24c32 and addr-width: give one"},
        {"size=7", "size=7: not a number in 128..65536"},
        {"size=1000", "size=1000: not a power of two in 128..65536"},
        {"size=131072", "size=131072: not a number in 128..65536"},
        {"size=256,page=0", "page=0: not a number in 1..256"},
        {"size=256,page=12", "page=12: not a power of two in 1..256"},
        {"size=128,page=256", "page=256: more than size=128"},
        {"size=512,addr-width=1",
         "addr-width=1: one address byte reaches 256 bytes, size=512 needs 2"},
        {"addr-width=3", "addr-width=3: not a number in 1..2"},
        {"write-cycle=1000001", "write-cycle=1000001: not a number in 0..1000000"},
        {"write-cycle=5ms", "write-cycle=5ms: not a number in 0..1000000"},
        {"wp=maybe", "wp=maybe: not one of yes, no (on, off, 1, 0, true, false)"},
        {"fill=0x100", "fill=0x100: not a number in 0..255"},
        {"init=00,file=/tmp/x.bin", "init and file: give one (the file holds the contents)"},
        {"file=", "file= needs a value"},
    };
    // A refused case does not stop the others. Besides the text, refusal checks that a chip is
    // missing exactly when there is an error.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(eepromModel, c.options), c.error) << c.options;
    }
    // Initial contents longer than the memory.
    EXPECT_EQ(refusal(eepromModel, "part=24c01,init=" + std::string(2 * 129, 'a')),
              "init: 129 bytes, more than size=128");
    // Two hex digits make a byte, so this is exactly 128 bytes and just fits, where one byte more
    // was refused above.
    EXPECT_EQ(refusal(eepromModel, "part=24c01,init=" + std::string(2 * 128, 'a')), "");
}

TEST(EepromModel, FillAndInitialContents)
{
    // The initial bytes go in from address 0 and the fill value takes the rest. Without
    // addr-width, a memory of 128 bytes is addressed with one byte, as the read below relies on.
    auto chip = make(eepromModel, "size=128,page=8,fill=0x00,init=c0ffee");
    ASSERT_NE(chip, nullptr);
    Bytes expected(128, 0x00);
    expected[0] = 0xc0;
    expected[1] = 0xff;
    expected[2] = 0xee;
    EXPECT_EQ(wholeMemory(*chip, 128, 1), expected);
}

// A line is the address, a colon, 16 times a space and two digits, and a newline. With a two-digit
// address that is 2 + 1 + 48 + 1 = 52 characters, with a four-digit one 54; the substr calls count
// on these lengths.
TEST(EepromModel, DumpsSixteenBytesALine)
{
    // The digits are hex, 17 bytes in all, so the last one, 0x16, opens the second line.
    auto small = make(eepromModel, "part=24c01,init=0001020304050607080910111213141516");
    ASSERT_NE(small, nullptr);
    std::string dump = small->dump(0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 8);
    EXPECT_EQ(dump.substr(0, 2 * 52),
              "00: 00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15\n"
              "10: 16 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n");
    EXPECT_EQ(dump.substr(dump.size() - 52),
              "70: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n");

    auto big = make(eepromModel, "part=24c32,init=a5");
    ASSERT_NE(big, nullptr);
    dump = big->dump(0);
    // 4096 bytes at 16 a line; the last line therefore starts at 0x0ff0.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 256);
    EXPECT_EQ(dump.substr(0, 10), "0000: a5 f");
    EXPECT_EQ(dump.substr(dump.size() - 54, 6), "0ff0: ");
}

TEST(EepromModel, StateCarriesOverToAnotherInstance)
{
    // No logs are listed, because two chips are compared with each other. What matters is that the
    // scripts pass through each kind of state: in the first, the cycle begun at 10 ends at 5010,
    // so a handover can fall before the refused poll at 4000 or just before the read at 5010. New
    // state in the model needs a script here that depends on it.
    const struct {
        const char* options;
        Script script;
    } cases[] = {
        // A page write across the boundary, its write cycle polled, reads
        // rolling over at the end, a current-address read.
        {"part=24c02,init=0102", join({put({0x06, 0x11, 0x22, 0x33}, 10), get(1, 4000),
                                       putGet({0xfe}, 4, 5010), get(2, 5020)})},
        {"part=24c32,write-cycle=300",
         join({put({0x0f, 0xfe, 0xaa, 0xbb, 0xcc}, 0), put({0x0f, 0xe0}, 299),
               putGet({0x0f, 0xfe}, 3, 300), putGet({0x00, 0x00, 0x99}, 1, 300), get(1, 301)})},
        {"part=24c02,wp=yes", join({put({0x00, 0x42}), get(2)})},
        // A write in pieces: the handover falls inside the address and
        // between data bytes waiting for their stop.
        {"part=24c32", join({startWrite(1), data({0x01}, 1), data({0x07}, 1), data({0x01}, 1),
                             data({0x02}, 1), stop(2), startRead(5001), stop(5001), startRead(5002),
                             take(1, 5002), take(2, 5002), stop(5002)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        expectStateCarries(eepromModel, c.options, c.script);
    }
}
