// SPDX-License-Identifier: MIT
// The public chip interface: a chip library loaded by path, refused with one
// line when it cannot serve, its timer over board time, callbacks that
// misbehave, and its state shared by boards on one block (as the processes
// of a run share it), by threads and by a forked process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BoardConfig.h"
#include "FakeBoard.h"
#include "I2cDevice.h"
#include "SharedBoard.h"

using boardrt::sim::DeviceOptions;
using boardrt::sim::findI2cModel;
using boardrt::sim::I2cDevice;
using boardrt::sim::I2cModel;
using Bytes = std::vector<uint8_t>;

namespace {

// Filled by keepLine with no lock, so the hook belongs only in a test that drives its chips from
// one thread.
std::vector<std::string> logged;

void keepLine(const std::string& line)
{
    logged.push_back(line);
}

// Gives null with the reason in `problem`: from findI2cModel when the library itself is refused,
// from the options when `make` turns the chip down.
std::unique_ptr<I2cDevice> makeChip(const std::string& library,
                                    std::vector<std::pair<std::string, std::string>> words,
                                    std::string& problem)
{
    const I2cModel* model = findI2cModel(library, problem);
    if (model == nullptr) {
        return nullptr;
    }
    DeviceOptions options(std::move(words));
    std::unique_ptr<I2cDevice> chip = model->make(options);
    // Read after `make`, since a complaint about an option is left in `options` while the chip is
    // made. It also replaces whatever the caller's string held from an earlier chip.
    problem = options.error;
    return chip;
}

// One write message of `bytes` at `now`, then the stop.
void writeTo(I2cDevice& chip, const Bytes& bytes, uint64_t now)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_TRUE(chip.start(false, now));
    EXPECT_EQ(chip.write(bytes.data(), bytes.size(), now), bytes.size());
    chip.stop(now);
}

// Register `reg` on: the pointer written, a repeated start, `count` read.
Bytes readFrom(I2cDevice& chip, uint8_t reg, size_t count, uint64_t now)
{
    // Four guard bytes follow the `count` asked for. They must still be 0xA5 afterwards, which
    // shows that nothing was stored past the count, even by a chip that claims to have given more.
    Bytes out(count + 4, 0xA5);
    EXPECT_TRUE(chip.start(false, now));
    chip.write(&reg, 1, now);
    // No stop comes between the two starts. The sample's pointer changes only with bytes written
    // or read, so the read begins at `reg`.
    EXPECT_TRUE(chip.start(true, now));
    chip.read(out.data(), count, now);
    chip.stop(now);
    EXPECT_EQ(Bytes(out.begin() + count, out.end()), Bytes(4, 0xA5)) << "read past its count";
    out.resize(count);
    return out;
}

// The same value as the sample's default, spelled out because the times expected below are worked
// out from it.
const std::pair<std::string, std::string> conversion{"conversion", "1000"};

}  // namespace

TEST(ChipInterface, AConversionEndsOnItsTimerInBoardTime)
{
    std::string problem;
    auto chip = makeChip(CHIP_SAMPLE, {conversion}, problem);
    ASSERT_NE(chip, nullptr) << problem;
    EXPECT_EQ(readFrom(*chip, 15, 1, 0), Bytes{0x5A}) << "init's state";
    // The first byte sets the pointer to register 0, the second sets bit 0 there: busy from 100,
    // with the timer due at 100 + 1000 = 1100.
    writeTo(*chip, {0x00, 0x01}, 100);
    EXPECT_EQ(readFrom(*chip, 0, 3, 500), (Bytes{0x80, 0x00, 0x00})) << "busy";
    EXPECT_EQ(readFrom(*chip, 0, 3, 1099), (Bytes{0x80, 0x00, 0x00})) << "one µs before";
    // The due time itself counts as reached: at 1100 the busy bit is gone and registers 1 and 2
    // hold the count, 0x0001.
    EXPECT_EQ(readFrom(*chip, 0, 3, 1100), (Bytes{0x00, 0x00, 0x01})) << "done at its time";
    // This conversion is due at 6000 and no message follows it, so the dump at 7000 has to run the
    // timer first to show status 00 and a count of 2.
    writeTo(*chip, {0x00, 0x01}, 5000);
    EXPECT_EQ(chip->dump(7000), "00: status 00, 2 conversions\n");
}

TEST(ChipInterface, ALibraryThatCannotServeIsRefusedWithOneLine)
{
    const struct {
        const char* library;
        std::vector<std::pair<std::string, std::string>> words;
        // A piece to look for and not the whole message, as paths and the loader's own wording
        // differ between systems.
        const char* line;
    } cases[] = {
        {"/nonexistent/libchip.so", {}, "/nonexistent/libchip.so: cannot load the chip library: "},
        {CHIP_SAMPLE_NO_ENTRY, {}, ": not a chip library (no boardsim_chip_entry in "},
        {CHIP_SAMPLE_VERSION_99,
         {},
         ": a chip for interface version 99, this boardsim serves version 1"},
        {CHIP_SAMPLE, {{"colour", "red"}}, "unknown option 'colour' (known: conversion, state,"},
        {CHIP_SAMPLE, {{"conversion", "0"}}, "conversion=0: not a number in 1..1000000000"},
        {CHIP_SAMPLE,
         {{"state", "16777217"}},
         "the chip asks for 16777217 bytes of state, at most 16777216 are allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        std::string problem;
        EXPECT_EQ(makeChip(c.library, c.words, problem), nullptr);
        EXPECT_NE(problem.find(c.line), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
    }
    std::string problem;
    // Exactly the limit, 2^24 bytes, is accepted; the case above asks for one byte more. The
    // sample's own option allows up to 2^40, so it is the host that draws this line.
    EXPECT_NE(makeChip(CHIP_SAMPLE, {{"state", "16777216"}}, problem), nullptr) << problem;
}

TEST(ChipInterface, MisbehavingCallbacksAreHeldAndLogged)
{
    logged.clear();
    // Installed before the chips are made and driven, so that their lines land in `logged`.
    boardrt::sim::setChipLog(keepLine);
    std::string problem;
    auto greedy = makeChip(CHIP_SAMPLE, {{"greedy", "yes"}}, problem);
    ASSERT_NE(greedy, nullptr) << problem;
    EXPECT_TRUE(greedy->start(false, 0));
    const Bytes pointer{15};
    // The greedy sample answers count + 1, here 2 for one byte; the caller must see no more than
    // the 1 it sent.
    EXPECT_EQ(greedy->write(pointer.data(), 1, 0), 1u) << "acknowledged more than written";
    // The pointer wraps from 15 to 0, so the second byte is the idle status 0x00. The sample
    // claims 2 + 5 = 7 bytes, which is the 7 in the log line checked below.
    EXPECT_EQ(readFrom(*greedy, 15, 2, 0), (Bytes{0x5A, 0x00}));

    auto past = makeChip(CHIP_SAMPLE, {{"past", "yes"}}, problem);
    ASSERT_NE(past, nullptr) << problem;
    // With past=yes the write at 2000 asks for its timer at 1999. The read at the same 2000 must
    // already find the conversion done.
    writeTo(*past, {0x00, 0x01}, 2000);
    EXPECT_EQ(readFrom(*past, 0, 3, 2000), (Bytes{0x00, 0x00, 0x01})) << "ran at the next event";
    // keepLine must not stay installed: the sample logs each conversion it starts, and the next
    // test converts from several threads at once.
    boardrt::sim::setChipLog(nullptr);

    std::string all;
    for (const std::string& line : logged) {
        all += line + "\n";
    }
    EXPECT_NE(all.find("read gave 7 bytes of 2 asked"), std::string::npos) << all;
    EXPECT_NE(all.find("write acknowledged 2 bytes of 1; taken as 1"), std::string::npos) << all;
    EXPECT_NE(all.find("chip sample: conversion started"), std::string::npos) << all;
    EXPECT_NE(all.find("timer at 1999 µs is in the past (board time 2000 µs)"), std::string::npos)
        << all;
}

namespace {

// A board with the sample chip at 0x40 on the configured bus.
boardrt::sim::BoardConfig sampleBoard()
{
    boardrt::sim::BoardConfig config;
    boardrt::sim::DeviceConfig device;
    device.description = "0x40=sample";
    device.bus = boardrt::sim::i2cPath;
    device.address = 0x40;
    device.model = CHIP_SAMPLE;
    // Shorter than the 20 µs that convert lets pass, so each call of it finishes the conversion it
    // started.
    device.options = {{"conversion", "10"}};
    config.devices.push_back(device);
    return config;
}

// One conversion, start to end, in one call of the board: the control
// write at `now`, then a read of the status 20 µs later.
void convert(boardrt::sim::FakeBoard& board, uint64_t now)
{
    // One scope spans both transfers. The sample ignores a control write while it is busy, so a
    // call that got in between them would start nothing and the count would fall short.
    boardrt::sim::FakeBoard::CallScope scope(board);
    uint8_t start[] = {0x00, 0x01};
    uint8_t reg = 0;
    uint8_t status = 0xFF;
    boardrt::sim::I2cMessage go[] = {{0x40, 0, 2, start}};
    board.bus().transfer(go, 1, now);
    now += 20;
    boardrt::sim::I2cMessage look[] = {{0x40, 0, 1, &reg},
                                       {0x40, boardrt::sim::messageRead, 1, &status}};
    // The status value is not looked at; the transfer is what carries board time past the timer.
    // With `now` 0 the conversion is due at 10 and this runs at 20.
    board.bus().transfer(look, 2, now);
}

std::string dumpOf(boardrt::sim::FakeBoard& board)
{
    const std::string all = board.dump();
    // Drops what the board prints ahead of the chip's own text. If that text is absent, find gives
    // npos and substr throws, which fails the test.
    return all.substr(all.find("00: status"));
}

}  // namespace

TEST(ChipInterface, StateIsSharedByBoardsThreadsAndProcessesOfARun)
{
    std::string error;
    boardrt::sim::FakeBoard first{boardrt::sim::HostCalls{}};
    boardrt::sim::FakeBoard second{boardrt::sim::HostCalls{}};
    ASSERT_TRUE(first.configure(sampleBoard(), error)) << error;
    ASSERT_TRUE(second.configure(sampleBoard(), error)) << error;
    // Both boards are configured alike so that they agree on the layout of the one block;
    // attachSharedLock refuses a layout that differs, as the end of this test shows.
    ASSERT_EQ(first.stateLayout(), second.stateLayout());
    std::string path;
    boardrt::sim::BoardLock* made =
        boardrt::sim::makeSharedLock(first.stateSize(), first.stateLayout(), path, error);
    ASSERT_NE(made, nullptr) << error;
    first.share(made, true);
    boardrt::sim::BoardLock* joined =
        boardrt::sim::attachSharedLock(path, second.stateSize(), second.stateLayout(), error);
    ASSERT_NE(joined, nullptr) << error;
    second.share(joined, false);

    convert(first, 0);
    EXPECT_EQ(dumpOf(second), "00: status 00, 1 conversions\n") << "the other board sees it";

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Threads 0 and 2 use one board, 1 and 3 the other, so calls compete both within a
                // board and between boards. A lost update would show in the total: 1 + 4 * 50 =
                // 201.
                convert(t % 2 == 0 ? first : second, 1000);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(dumpOf(first), "00: status 00, 201 conversions\n");

    // Forked only after the threads are joined, so none of them can be inside a call, holding a
    // lock, when the process is copied.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        convert(second, 5000);
        // Leaves without running destructors or the rest of the test run, which belong to the
        // parent.
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure the child's conversion is over before the dump. The parent sees 202
    // only if the block is truly shared and not copied by the fork.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(dumpOf(first), "00: status 00, 202 conversions\n") << "the child's conversion";

    // A board laid out otherwise is refused.
    EXPECT_EQ(
        boardrt::sim::attachSharedLock(path, second.stateSize(), second.stateLayout() + 1, error),
        nullptr);
    EXPECT_NE(error.find("is laid out otherwise"), std::string::npos) << error;
    first.share(nullptr, false);
    second.share(nullptr, false);
}

#ifdef BOARDSIM_COMMAND
namespace {

// The command's status and what it wrote, standard error after standard
// output.
std::pair<int, std::string> run(const std::string& arguments, const std::string& folder)
{
    // The folder stands in single quotes and so must not contain one. The arguments go in bare,
    // for the shell to split and to unquote, as the `sh -c '...'` cases need.
    const std::string command =
        "cd '" + folder + "' && " + std::string(BOARDSIM_COMMAND) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char piece[256];
    while (pipe != nullptr && fgets(piece, sizeof piece, pipe) != nullptr) {
        out += piece;
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    // A pipe that could not be opened, or a shell ended by a signal, comes out as -1, which
    // matches no expected status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string folderOf(const std::string& path)
{
    // Expects a path with a slash; without one, rfind gives npos and the whole path comes back.
    return path.substr(0, path.rfind('/'));
}

}  // namespace

TEST(ChipInterface, TheCommandServesALibraryOrRefusesItBeforeTheProgram)
{
    const struct {
        std::string arguments;
        int status;
        std::string output;
    } cases[] = {
        {"--device 0x40=" CHIP_SAMPLE " --dump - -- true", 0,
         BOARDRT_I2C_DEVICE " 0x40 " CHIP_SAMPLE "\n00: status 00, 0 conversions\n"},
        {"--chip-path /nonexistent:" + folderOf(CHIP_SAMPLE) +
             " --device 0x40=chip_sample,conversion=5 --dump - -- true",
         0, BOARDRT_I2C_DEVICE " 0x40 chip_sample\n00: status 00, 0 conversions\n"},
        // Relative paths are the command's: a program that changes its
        // folder still finds the library and the chip folder.
        {"--device 0x40=./libchip_sample.so --dump - -- sh -c 'cd / && env true'", 0,
         "0x40 ./libchip_sample.so\n00: status 00, 0 conversions\n"},
        {"--chip-path . --device 0x40=chip_sample -- sh -c 'cd / && env true'", 0, ""},
        {"--device 0x40=/nonexistent/libchip.so -- echo ran", 125,
         "boardsim: --device 0x40=/nonexistent/libchip.so: /nonexistent/libchip.so: cannot "
         "load the chip library: "},
        {"--device 0x40=" CHIP_SAMPLE_VERSION_99 " -- echo ran", 125,
         "a chip for interface version 99, this boardsim serves version 1\n"},
        {"--device 0x40=" CHIP_SAMPLE_NO_ENTRY " -- echo ran", 125, "not a chip library"},
        {"--device 0x40=" CHIP_SAMPLE ",colour=red -- echo ran", 125, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Run from the sample's own folder, which is what `./libchip_sample.so` and `--chip-path
        // .` are relative to.
        const auto [status, output] = run(c.arguments, folderOf(CHIP_SAMPLE));
        EXPECT_EQ(status, c.status) << output;
        if (c.status == 0) {
            EXPECT_NE(output.find(c.output), std::string::npos) << output;
        } else {
            // rfind from position 0 can match only at the start, so this checks a prefix.
            EXPECT_EQ(output.rfind("boardsim: ", 0), 0u) << output;
            EXPECT_NE(output.find(c.output), std::string::npos) << output;
            // The first newline is also the last character, so nothing follows the refusal; had
            // the program run, its `ran` would be there too.
            EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line, nothing ran";
        }
    }
}
#endif
