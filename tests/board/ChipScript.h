// SPDX-License-Identifier: MIT
// Chip models driven as the bus drives them, for their tests: a script of
// starts, data bytes and stops at given board times, and a log of what the
// chip answered ("ack", "nak", "acked 2", "read 19 00").
//
// As on the bus, a start that is not acknowledged ends its transfer: the
// steps up to its stop are skipped, and the stop reaches the chip only when
// it acknowledged an earlier message of the transfer.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "I2cDevice.h"

namespace chipscript {

using Bytes = std::vector<uint8_t>;

struct Step {
    enum Kind { StartWrite, StartRead, Write, Read, Stop } kind;
    Bytes bytes;       // Write
    size_t count = 0;  // Read
    uint64_t at = 0;   // board time, µs
};

using Script = std::vector<Step>;

// Single steps, for transfers cut in pieces.
inline Script startWrite(uint64_t at = 0)
{
    return {{Step::StartWrite, {}, 0, at}};
}
inline Script startRead(uint64_t at = 0)
{
    return {{Step::StartRead, {}, 0, at}};
}
inline Script data(Bytes bytes, uint64_t at = 0)
{
    return {{Step::Write, std::move(bytes), 0, at}};
}
inline Script take(size_t count, uint64_t at = 0)
{
    return {{Step::Read, {}, count, at}};
}
inline Script stop(uint64_t at = 0)
{
    return {{Step::Stop, {}, 0, at}};
}

// Transfers as a program makes them.
inline Script put(Bytes bytes, uint64_t at = 0)
{
    return {{Step::StartWrite, {}, 0, at},
            {Step::Write, std::move(bytes), 0, at},
            {Step::Stop, {}, 0, at}};
}
inline Script get(size_t count, uint64_t at = 0)
{
    return {{Step::StartRead, {}, 0, at}, {Step::Read, {}, count, at}, {Step::Stop, {}, 0, at}};
}
// A write message, a repeated start, a read message, one stop.
inline Script putGet(Bytes bytes, size_t count, uint64_t at = 0)
{
    return {{Step::StartWrite, {}, 0, at},
            {Step::Write, std::move(bytes), 0, at},
            {Step::StartRead, {}, 0, at},
            {Step::Read, {}, count, at},
            {Step::Stop, {}, 0, at}};
}

inline Script join(std::initializer_list<Script> parts)
{
    Script out;
    for (const Script& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline std::string hex(const Bytes& bytes)
{
    std::string out;
    char piece[4];
    for (uint8_t b : bytes) {
        snprintf(piece, sizeof piece, "%s%02x", out.empty() ? "" : " ", b);
        out += piece;
    }
    return out;
}

// Runs steps [from, to) of `script` on `chip`; `inTransfer` and `acked`
// carry the transfer under way from one call to the next.
class Runner {
public:
    explicit Runner(boardrt::sim::I2cDevice& device) : chip(device) {}

    std::vector<std::string> run(const Script& script, size_t from, size_t to)
    {
        std::vector<std::string> log;
        for (size_t i = from; i < to; ++i) {
            const Step& s = script[i];
            if (skipping && s.kind != Step::Stop) {
                continue;
            }
            switch (s.kind) {
            case Step::StartWrite:
            case Step::StartRead: {
                bool ack = chip.start(s.kind == Step::StartRead, s.at);
                log.push_back(ack ? "ack" : "nak");
                acked = acked || ack;
                skipping = !ack;
                break;
            }
            case Step::Write:
                log.push_back("acked " +
                              std::to_string(chip.write(s.bytes.data(), s.bytes.size(), s.at)));
                break;
            case Step::Read: {
                Bytes out(s.count, 0xEE);
                chip.read(out.data(), out.size(), s.at);
                log.push_back("read " + hex(out));
                break;
            }
            case Step::Stop:
                if (acked) {
                    chip.stop(s.at);
                }
                acked = false;
                skipping = false;
                break;
            }
        }
        return log;
    }

    std::vector<std::string> run(const Script& script) { return run(script, 0, script.size()); }

    bool acked = false;
    bool skipping = false;

private:
    boardrt::sim::I2cDevice& chip;
};

inline std::vector<std::pair<std::string, std::string>> words(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t comma = text.find(',', from);
        std::string word = text.substr(from, comma == std::string::npos ? comma : comma - from);
        size_t eq = word.find('=');
        out.emplace_back(word.substr(0, eq), eq == std::string::npos ? "" : word.substr(eq + 1));
        from = comma == std::string::npos ? text.size() : comma + 1;
    }
    return out;
}

// A chip of `model` from "KEY=VALUE,..." words; a test failure when refused.
inline std::unique_ptr<boardrt::sim::I2cDevice> make(const boardrt::sim::I2cModel& model,
                                                     const std::string& options)
{
    boardrt::sim::DeviceOptions words(chipscript::words(options));
    auto chip = model.make(words);
    EXPECT_NE(chip, nullptr) << options << ": " << words.error;
    EXPECT_EQ(words.error, "") << options;
    return chip;
}

// The error a description is refused with ("" when it is not).
inline std::string refusal(const boardrt::sim::I2cModel& model, const std::string& options)
{
    boardrt::sim::DeviceOptions words(chipscript::words(options));
    auto chip = model.make(words);
    EXPECT_EQ(chip == nullptr, !words.error.empty()) << options << ": " << words.error;
    return words.error;
}

// A second chip loaded with the first's state after step `split` of the
// script behaves as the first from there on, and its dump is the same:
// checked for every split point, mid-transfer ones included.
inline void expectStateCarries(const boardrt::sim::I2cModel& model, const std::string& options,
                               const Script& script)
{
    for (size_t split = 0; split <= script.size(); ++split) {
        SCOPED_TRACE("state handed over after step " + std::to_string(split));
        auto first = make(model, options);
        auto second = make(model, options);
        ASSERT_TRUE(first && second);
        const size_t size = first->stateSize();
        ASSERT_EQ(second->stateSize(), size);
        Runner one(*first);
        one.run(script, 0, split);
        ASSERT_EQ(first->stateSize(), size) << "the block's size changed";
        // Padding the block shows a save that writes past its size.
        std::vector<uint8_t> block(size + 1, 0xA5);
        first->saveState(block.data());
        EXPECT_EQ(block[size], 0xA5) << "saveState wrote past stateSize";
        second->loadState(block.data());
        Runner two(*second);
        two.acked = one.acked;
        two.skipping = one.skipping;
        EXPECT_EQ(two.run(script, split, script.size()), one.run(script, split, script.size()));
        EXPECT_EQ(second->dump(0), first->dump(0));
    }
}

// One script on a fresh chip of `model` made from `options`, and the log it
// must give; a table of them runs case by case.
struct ScriptCase {
    const char* what;
    const char* options;
    Script script;
    std::vector<std::string> log;
};

inline void runCases(const boardrt::sim::I2cModel& model, const std::vector<ScriptCase>& cases)
{
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " [" + c.options + "]");
        auto chip = make(model, c.options);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(Runner(*chip).run(c.script), c.log);
    }
}

}  // namespace chipscript
