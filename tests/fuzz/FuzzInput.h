// SPDX-License-Identifier: MIT
// Decoding of a fuzz input into the values that drive one run.
//
// Values are taken from the front of the input, so a seed file reads in the
// order the run uses it. An exhausted input yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        }
        return v;
    }

    uint64_t u64()
    {
        uint64_t low = u32();
        return low | (static_cast<uint64_t>(u32()) << 32);
    }

    // A character from a small alphabet rich in repeats, case pairs, white
    // space, digits and signs; byte values 0xE0 to 0xFE give raw bytes 0, 8,
    // .. 240 (0 among them), so high bytes and zeros occur too, and 0xFF
    // takes the next byte as it is.
    char character()
    {
        static const char kAlphabet[] = "aaaabbbbcAB \t\n\v\f\r0129+-";
        const uint8_t b = byte();
        if (b == 0xFF) {
            return static_cast<char>(byte());
        }
        if (b >= 0xE0) {
            return static_cast<char>((b - 0xE0) * 8);
        }
        return kAlphabet[b % (sizeof kAlphabet - 1)];
    }

    // A length byte (below maxLength) and that many characters. The bytes
    // may hold zeros.
    std::string bytes(size_t maxLength)
    {
        const size_t length = byte() % maxLength;
        std::string out;
        for (size_t i = 0; i < length && !empty(); ++i) {
            out.push_back(character());
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
