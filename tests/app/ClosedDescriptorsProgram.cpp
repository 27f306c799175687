// SPDX-License-Identifier: MIT
// rtc-test's own hooks on the real entry point and the simulated board,
// started with descriptors 0, 1 and 2 closed. After two passes it checks that
// the chip received the clock's two transfer shapes and nothing else, and
// that no board file sits on a standard descriptor. Status 0 when all held;
// otherwise 1, with the reasons in the file named by CLOSED_FDS_REPORT.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeBoard.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string problems;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        problems += what + "\n";
    }
}

[[noreturn]] void finish()
{
    if (!problems.empty()) {
        if (const char* path = getenv("CLOSED_FDS_REPORT")) {
            if (FILE* report = fopen(path, "w")) {
                fputs(problems.c_str(), report);
                fclose(report);
            }
        }
        _exit(1);
    }
    _exit(0);
}

}  // namespace

void serialEventRun()
{
    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
    if (b.sleepCount() < 2) {
        return;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        check(!b.owns(fd), "board file " + b.pathOf(fd) + " on descriptor " + std::to_string(fd));
    }
    // The chip starts at 2024-01-01, a Monday (day of week 1).
    const std::vector<Bytes> wanted = {
        {0x00}, {0x00, 0x07, 0x05, 0x09, 0x01, 0x14, 0x03, 0x24}, {0x00}, {0x00}};
    check(b.rtc().writes == wanted, "the chip received other writes");
    check(b.rtc().writeCount == wanted.size(), "the chip received more writes");
    for (const boardrt::sim::Call& call : b.calls) {
        check(!call.stray, "written past the board: " + call.text());
        if (call.op == boardrt::sim::Op::Read && call.device == boardrt::sim::i2cPath) {
            check(call.value == 7 && call.result == 7, "not a seven-byte read: " + call.text());
        }
        if (call.op == boardrt::sim::Op::Write) {
            check(call.device == boardrt::sim::i2cPath, "a board file was written: " + call.text());
        }
    }
    finish();
}
