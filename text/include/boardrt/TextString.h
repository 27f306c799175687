// SPDX-License-Identifier: MIT
// Heap-backed string in one exact-fit block with a zero terminator.
//
// A string either has no storage (buffer null, capacity 0, textLength 0) or
// owns a block of capacity + 1 bytes holding the text and a zero at
// textLength. Blocks never shrink; they come from realloc and go back with
// free. Nothing throws: operations that need memory report failure with a
// bool or leave the string without storage.
#pragma once

#include <cstdint>

class TextString {
public:
    // Construction and lifetime.
    TextString(const char* text = nullptr);  // a null text gives no storage
    TextString(const TextString& other);
    explicit TextString(char c);
    // The integer constructors render in radix 2..36 (0 means 10) with
    // lowercase letters; any other radix leaves the string without storage.
    explicit TextString(unsigned char value, unsigned char radix = 10);
    explicit TextString(int value, unsigned char radix = 10);
    explicit TextString(unsigned int value, unsigned char radix = 10);
    ~TextString();

    TextString& operator=(const TextString& other);
    TextString& operator=(const char* text);
    TextString& assignText(const char* text, unsigned count);

    // Storage.
    bool reserve(unsigned count);
    // Refuses (false, nothing changes) a count below length() and the count
    // 0xFFFFFFFF, whose block size would wrap 32 bits.
    bool resizeStorage(unsigned count);
    void discard();

    // Appending; true when appended or when there was nothing to append.
    bool concat(const TextString& other);
    bool concat(const char* text, unsigned count);
    bool concat(const char* text);
    bool concat(char c);
    bool concat(unsigned char value);
    bool concat(int value);
    bool concat(unsigned int value);

    // Character access; out-of-range reads give 0.
    unsigned length() const { return textLength; }
    char charAt(unsigned index) const {
        return (index < textLength && buffer) ? buffer[index] : 0;
    }
    char operator[](unsigned index) const { return charAt(index); }
    char& operator[](unsigned index);
    void setChar(unsigned index, char c);

    // Comparison and search; none of these changes the string.
    int compare(const TextString& other) const;
    bool equals(const TextString& other) const;
    bool equals(const char* text) const;
    bool equalsNoCase(const TextString& other) const;
    bool startsWith(const TextString& prefix) const;
    bool startsWith(const TextString& prefix, unsigned offset) const;
    bool endsWith(const TextString& suffix) const;
    void copyOut(char* dest, unsigned size, unsigned index) const;
    int indexOf(char c) const;
    int indexOf(char c, unsigned from) const;
    int indexOf(const TextString& needle) const;
    int indexOf(const TextString& needle, unsigned from) const;
    int lastIndexOf(char c) const;
    int lastIndexOf(char c, unsigned from) const;
    int lastIndexOf(const TextString& needle) const;
    int lastIndexOf(const TextString& needle, unsigned from) const;

    // Editing and conversion.
    TextString substring(unsigned from) const;
    TextString substring(unsigned from, unsigned to) const;
    void replace(char find, char with);
    // Replaces every occurrence of `find`, found from the start as indexOf
    // finds it and each search going on behind the previous occurrence. An
    // occurrence spans find.length() bytes and must end within the text. A
    // replacement without storage counts as the empty text. Growing text
    // reallocates at most once; when it cannot, or when the new length would
    // not fit in 32 bits, the string stays as it was.
    // `find` or `with` may be this string itself: the result is that of
    // passing a copy of the string taken before the call, so replacing the
    // string in itself gives `with`. Only a growing replacement by itself
    // needs such a copy, in a block of its own; without one the string stays
    // as it was.
    void replace(const TextString& find, const TextString& with);
    void lowerCase();
    void upperCase();
    void trim();
    // Leading white space, a sign, decimal digits; saturates at the limits
    // of 32 bits as the board's atol does, on every machine.
    int32_t toInteger() const;

    // Handed out by the writable index operator for an index out of range.
    static char spareChar;

    char* buffer;
    unsigned capacity;
    unsigned textLength;
};

bool operator<(const TextString& a, const TextString& b);
bool operator>(const TextString& a, const TextString& b);
bool operator<=(const TextString& a, const TextString& b);
bool operator>=(const TextString& a, const TextString& b);
