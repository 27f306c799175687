// SPDX-License-Identifier: MIT
// Helpers shared by the tests of several folders: what an action writes on
// standard output and error, text as a regular expression, and readable
// names for table-driven cases.
//
// The capture points descriptor 1 or 2 at a temporary file with dup2 and
// reads the file back afterwards. It works beside the board's link seam:
// tmpfile, dup and dup2 are not wrapped, and the board passes calls on
// descriptors it does not own on to the C library.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace boardrt::test {

// Points descriptor `fd` at a temporary file from construction until text()
// or destruction, and gives back what was written to it meanwhile.
class StreamCapture {
public:
    explicit StreamCapture(int fd = STDOUT_FILENO) : fd(fd)
    {
        fflush(stdout);
        fflush(stderr);
        file = tmpfile();
        saved = dup(fd);
        if (file == nullptr || saved < 0 || dup2(fileno(file), fd) < 0) {
            ADD_FAILURE() << "cannot capture descriptor " << fd;
            finish();
        }
    }
    ~StreamCapture() { finish(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture; later calls give back the same text.
    std::string text()
    {
        finish();
        return captured;
    }

private:
    void finish()
    {
        if (saved >= 0) {
            fflush(stdout);
            fflush(stderr);
            dup2(saved, fd);
            close(saved);
            saved = -1;
        }
        if (file != nullptr) {
            rewind(file);
            char chunk[256];
            size_t n;
            while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
                captured.append(chunk, n);
            }
            fclose(file);
            file = nullptr;
        }
    }

    int fd;
    int saved = -1;
    FILE* file = nullptr;
    std::string captured;
};

struct Output {
    std::string out;
    std::string err;
};

// What `action` wrote on standard output and standard error.
template <typename Action>
Output outputOf(Action&& action)
{
    StreamCapture out(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    action();
    Output o;
    o.out = out.text();
    o.err = err.text();
    return o;
}

// What `action` wrote on standard output.
template <typename Action>
std::string stdoutOf(Action&& action)
{
    StreamCapture out(STDOUT_FILENO);
    action();
    return out.text();
}

// `text` as a regular expression that matches only itself (for death tests,
// whose expected output is a regular expression).
inline std::string literally(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// A test name from a case's description: letters and digits are kept, each
// run of anything else becomes one '_' ("halt bit, 12-hour" gives
// "halt_bit_12_hour").
inline std::string caseName(const std::string& what)
{
    std::string name;
    bool gap = false;
    for (unsigned char c : what) {
        if (std::isalnum(c)) {
            if (gap && !name.empty()) {
                name += '_';
            }
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that carry their
// description in a member `what`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param.what);
    }
};

}  // namespace boardrt::test
