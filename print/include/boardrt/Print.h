// SPDX-License-Identifier: MIT
// Character output: the root of the output classes and the print families.
//
// Every byte printed travels through slot 0 (one byte) or slot 1 (a byte
// run). Numbers are formatted on 32-bit values, so `long` arguments give the
// same text on a 64-bit host as on the 32-bit board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class TextString;

class Print {
public:
    Print() : writeError(0) {}

    // Slot 0: returns 1 when the byte was accepted, 0 when refused.
    virtual size_t write(uint8_t byte) = 0;
    // Slot 1: the default offers each byte to slot 0 and adds up the results.
    virtual size_t write(const uint8_t* bytes, size_t count);
    // A zero-terminated text in one slot-1 call; a null text writes nothing.
    // Inline, so the length of a literal ("." between the digits of a real)
    // is known when it is built.
    size_t write(const char* text)
    {
        if (text == nullptr) {
            return 0;
        }
        return write(reinterpret_cast<const uint8_t*>(text), strlen(text));
    }

    void recordWriteError(int code) { writeError = code; }

    size_t print(const TextString& s);
    size_t print(const char* text);
    size_t print(char c);
    size_t print(unsigned char b, int base = 10);
    size_t print(int n, int base = 10);
    size_t print(unsigned int n, int base = 10);
    size_t print(long n, int base = 10);
    size_t print(unsigned long n, int base = 10);
    size_t print(double x, int digits = 2);

    size_t println();
    size_t println(const TextString& s);
    size_t println(const char* text);
    size_t println(char c);
    size_t println(unsigned char b, int base = 10);
    size_t println(int n, int base = 10);
    size_t println(unsigned int n, int base = 10);
    size_t println(long n, int base = 10);
    size_t println(unsigned long n, int base = 10);
    size_t println(double x, int digits = 2);

    // Digits of `value` in `base` (0 and 1 mean 10), uppercase letters.
    size_t printInBase(uint32_t value, uint8_t base);
    // Fixed-point text with `digits` fraction digits; "nan", "inf", "ovf".
    size_t printReal(double value, uint8_t digits);

    // 0 until a write fails; then the code the failing write recorded.
    int writeError;
};
