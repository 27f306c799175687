// SPDX-License-Identifier: MIT
// TextString storage, construction, assignment, appending and writable
// character access.
//
// Every block is exactly capacity + 1 bytes and only grows. Copies are
// bounded by the count the caller gives, and a source that lies inside the
// string's own block is found again by its offset after the block may have
// moved, so appending a string to itself or a piece of itself is safe.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <boardrt/Conversions.h>
#include <boardrt/TextString.h>

char TextString::spareChar = 0;

namespace {

constexpr unsigned kMaxCount = UINT32_MAX;

}  // namespace

TextString::TextString(const char* text) : buffer(nullptr), capacity(0), textLength(0)
{
    if (text != nullptr) {
        assignText(text, static_cast<unsigned>(strlen(text)));
    }
}

TextString::TextString(const TextString& other) : buffer(nullptr), capacity(0), textLength(0)
{
    *this = other;
}

TextString::TextString(char c) : buffer(nullptr), capacity(0), textLength(0)
{
    const char scratch[2] = {c, '\0'};
    *this = scratch;
}

// An integer constructor with a radix the conversion refuses (1, 37..255)
// leaves the string without storage.
TextString::TextString(unsigned char value, unsigned char radix)
    : buffer(nullptr), capacity(0), textLength(0)
{
    char scratch[9];
    if (unsignedToText(value, scratch, radix) != nullptr) {
        *this = scratch;
    }
}

TextString::TextString(int value, unsigned char radix) : buffer(nullptr), capacity(0), textLength(0)
{
    char scratch[34];
    if (signedToText(static_cast<int32_t>(value), scratch, radix) != nullptr) {
        *this = scratch;
    }
}

TextString::TextString(unsigned int value, unsigned char radix)
    : buffer(nullptr), capacity(0), textLength(0)
{
    char scratch[33];
    if (unsignedToText(static_cast<uint32_t>(value), scratch, radix) != nullptr) {
        *this = scratch;
    }
}

TextString::~TextString()
{
    free(buffer);
}

TextString& TextString::operator=(const TextString& other)
{
    if (&other == this) {
        return *this;
    }
    if (other.buffer != nullptr) {
        assignText(other.buffer, other.textLength);
    } else {
        discard();
    }
    return *this;
}

TextString& TextString::operator=(const char* text)
{
    if (text == nullptr) {
        discard();
    } else {
        assignText(text, static_cast<unsigned>(strlen(text)));
    }
    return *this;
}

// True when `text` points into the block (terminator included).
static bool liesInside(const char* block, unsigned capacity, const char* text)
{
    if (block == nullptr) {
        return false;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    return at >= start && at - start <= capacity;
}

// Copies the text (at most count characters, stopping at its zero) to
// position `at`, and zeros the rest up to and including at + count, so the
// byte at the new length is always the terminator. `text` must already point
// into live memory (re-derived by the caller if the block moved).
static void placeText(char* block, unsigned at, const char* text, size_t available, unsigned count)
{
    size_t copied = strnlen(text, available < count ? available : count);
    memmove(block + at, text, copied);
    memset(block + at + copied, 0, static_cast<size_t>(count) - copied + 1);
}

TextString& TextString::assignText(const char* text, unsigned count)
{
    // A text inside our own block: remember where, the block may move.
    const bool inside = liesInside(buffer, capacity, text);
    const size_t offset = inside ? static_cast<size_t>(text - buffer) : 0;
    // Inside the block the copy may read at most up to the old last byte.
    const size_t available = inside ? (capacity + 1u) - offset : SIZE_MAX;
    if (!reserve(count)) {
        discard();
        return *this;
    }
    if (inside) {
        text = buffer + offset;
    }
    placeText(buffer, 0, text, available, count);
    textLength = count;
    return *this;
}

bool TextString::resizeStorage(unsigned count)
{
    // count + 1 must not wrap, and the text must still fit with its zero.
    if (count == kMaxCount || count < textLength) {
        return false;
    }
    char* block = static_cast<char*>(realloc(buffer, static_cast<size_t>(count) + 1u));
    if (block == nullptr) {
        return false;
    }
    buffer = block;
    capacity = count;
    buffer[textLength] = '\0';  // a fresh block holds the empty text
    return true;
}

bool TextString::reserve(unsigned count)
{
    if (buffer != nullptr && capacity >= count) {
        return true;
    }
    return resizeStorage(count);
}

void TextString::discard()
{
    free(buffer);
    buffer = nullptr;
    capacity = 0;
    textLength = 0;
}

bool TextString::concat(const char* text, unsigned count)
{
    if (text == nullptr) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (count > kMaxCount - textLength) {
        return false;  // the new length would wrap
    }
    const bool inside = liesInside(buffer, capacity, text);
    const size_t offset = inside ? static_cast<size_t>(text - buffer) : 0;
    const size_t available = inside ? (capacity + 1u) - offset : SIZE_MAX;
    if (!reserve(textLength + count)) {
        return false;
    }
    if (inside) {
        text = buffer + offset;
    }
    placeText(buffer, textLength, text, available, count);
    textLength += count;
    return true;
}

// Appends a text whose length was just measured (a zero follows its `count`
// characters), so one copy takes the zero along and needs no bound. Used by
// the appends that measure their own text; the result is that of the core.
// Flat and inline in each of them, as appending piece by piece is the common
// use: a block too small grows right here by the one exact-fit realloc that
// reserve would make, and little else is spent besides that realloc and the
// copy. A text from our own block is left to the core, which finds it again
// after the block moved.
__attribute__((always_inline)) static inline bool appendMeasured(TextString& s, const char* text,
                                                                 unsigned count)
{
    if (count == 0) {
        return true;
    }
    if (s.buffer == nullptr || s.capacity - s.textLength < count) {
        // The new length, and the block size one above it, must fit 32 bits.
        if (count >= kMaxCount - s.textLength) {
            return false;
        }
        if (liesInside(s.buffer, s.capacity, text)) {
            return s.concat(text, count);
        }
        const unsigned grown = s.textLength + count;
        char* block = static_cast<char*>(realloc(s.buffer, static_cast<size_t>(grown) + 1u));
        if (block == nullptr) {
            return false;
        }
        s.buffer = block;
        s.capacity = grown;
    }
    char* end = s.buffer + s.textLength;
    s.textLength += count;
    // memmove: with room to spare, the text may lie in the block.
    memmove(end, text, static_cast<size_t>(count) + 1u);
    return true;
}

bool TextString::concat(const TextString& other)
{
    return concat(other.buffer, other.textLength);
}

bool TextString::concat(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    return appendMeasured(*this, text, static_cast<unsigned>(strlen(text)));
}

bool TextString::concat(char c)
{
    // Also the zero character: the length grows by one and a zero is stored.
    if (!reserve(textLength + 1)) {  // a length of 2^32-1 is refused there
        return false;
    }
    buffer[textLength] = c;
    buffer[++textLength] = '\0';
    return true;
}

bool TextString::concat(unsigned char value)
{
    char scratch[4];
    unsignedToText(value, scratch, 10);
    return appendMeasured(*this, scratch, static_cast<unsigned>(strlen(scratch)));
}

bool TextString::concat(int value)
{
    char scratch[12];
    signedToText(static_cast<int32_t>(value), scratch, 10);
    return appendMeasured(*this, scratch, static_cast<unsigned>(strlen(scratch)));
}

bool TextString::concat(unsigned int value)
{
    char scratch[11];
    unsignedToText(static_cast<uint32_t>(value), scratch, 10);
    return appendMeasured(*this, scratch, static_cast<unsigned>(strlen(scratch)));
}

char& TextString::operator[](unsigned index)
{
    if (index < textLength && buffer != nullptr) {
        return buffer[index];
    }
    spareChar = 0;
    return spareChar;
}

void TextString::setChar(unsigned index, char c)
{
    if (index < textLength) {
        buffer[index] = c;
    }
}
