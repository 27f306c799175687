// SPDX-License-Identifier: MIT
// TextString editing and conversion: substring, replacement, case, trim and
// the decimal reading of the text.
#include <cctype>
#include <cstdint>
#include <cstring>

#include <boardrt/DecimalReading.h>
#include <boardrt/TextString.h>

namespace {

inline bool isWhite(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The occurrences that a text replacement works on: found from a position
// on as indexOf finds them (a zero byte in either text ends the comparison
// there), each search going on behind the previous occurrence. An
// occurrence spans the whole length of the search text and must lie within
// the text; a match that would run past its end is not one.
//
// The search looks at the bytes before `end` only, and remembers the zero
// that ends the current text, so that a scan costs one pass over the text
// however many occurrences it finds. Positions only grow within a scan, and
// nothing at or behind a search position changes between two searches. A
// new scan over the same unchanged bytes (restart) reuses what the first
// scan learnt about where the first zero of the text lies.
class OccurrenceScan {
public:
    OccurrenceScan(const char* text, uint32_t textLength, const TextString& find)
        : text_(text),
          textLength_(textLength),
          find_(find.buffer),
          findLength_(find.textLength),
          findText_(static_cast<uint32_t>(strlen(find.buffer))),
          end_(textLength),
          zero_(0),
          firstZero_(0),
          zeroValid_(false),
          firstZeroKnown_(false)
    {
    }

    uint32_t findLength() const { return findLength_; }

    // A new scan of the same bytes that may look at those before `end` only.
    void restart(const char* text, uint32_t end)
    {
        text_ = text;
        end_ = end;
        zeroValid_ = false;
    }

    // Position of the first occurrence at or after `from`, or -1.
    int64_t next(uint32_t from)
    {
        if (from >= textLength_ || from >= end_) {
            return -1;
        }
        if (!zeroValid_ || zero_ < from) {
            if (firstZeroKnown_ && from <= firstZero_) {
                zero_ = firstZero_ < end_ ? firstZero_ : end_;
            } else {
                const void* z = memchr(text_ + from, 0, end_ - from);
                zero_ = z ? static_cast<uint32_t>(static_cast<const char*>(z) - text_) : end_;
                if (from == 0 && end_ == textLength_) {
                    firstZero_ = zero_;
                    firstZeroKnown_ = true;
                }
            }
            zeroValid_ = true;
        }
        const void* hit =
            findText_ == 1
                ? memchr(text_ + from, static_cast<unsigned char>(find_[0]), zero_ - from)
                : memmem(text_ + from, zero_ - from, find_, findText_);
        if (hit == nullptr) {
            return -1;
        }
        uint32_t at = static_cast<uint32_t>(static_cast<const char*>(hit) - text_);
        if (static_cast<uint64_t>(at) + findLength_ > textLength_) {
            return -1;
        }
        return at;
    }

private:
    const char* text_;
    uint32_t textLength_;
    const char* find_;
    uint32_t findLength_;
    uint32_t findText_;  // bytes of `find` before its first zero
    uint32_t end_;
    uint32_t zero_;       // end of the current text: a zero byte or end_
    uint32_t firstZero_;  // the first zero of the whole text, or its length
    bool zeroValid_;
    bool firstZeroKnown_;
};

// Checkpoints of a forward scan, kept in a fixed table on the stack: the
// positions of occurrence 0, stride, 2 * stride, ... of the scan. When the
// table fills up, every other entry is dropped and the stride doubles, so any
// number of occurrences fits.
constexpr unsigned kMarkSlots = 512;

struct Marks {
    uint32_t at[kMarkSlots];
    unsigned used = 0;
    uint64_t stride = 1;  // a power of two
    uint64_t count = 0;

    // Scans forward from `from` for at most `limit` occurrences.
    void collect(OccurrenceScan& scan, uint32_t from, uint64_t limit)
    {
        int64_t found = limit > 0 ? scan.next(from) : -1;
        while (found >= 0) {
            if ((count & (stride - 1)) == 0) {
                if (used == kMarkSlots) {
                    for (unsigned i = 0; i < kMarkSlots / 2; ++i) {
                        at[i] = at[2 * i];
                    }
                    used = kMarkSlots / 2;
                    stride *= 2;
                }
                if ((count & (stride - 1)) == 0) {
                    at[used++] = static_cast<uint32_t>(found);
                }
            }
            ++count;
            found =
                count < limit ? scan.next(static_cast<uint32_t>(found) + scan.findLength()) : -1;
        }
    }
};

// The rewrite from the end of a growing replacement. `src` is the end of the
// part of the original text still to place, `dst` the end of the room for it
// in the result; each occurrence, from the last to the first, moves the bytes
// behind it once to their final place and puts the replacement in its place.
struct GrowingRewrite {
    char* block;
    OccurrenceScan& scan;
    const char* with;
    uint32_t withLength;
    uint32_t src;
    uint32_t dst;

    void replaceAt(uint32_t at)
    {
        uint32_t tailStart = at + scan.findLength();
        uint32_t tail = src - tailStart;
        dst -= tail;
        memmove(block + dst, block + tailStart, tail);
        dst -= withLength;
        if (withLength > 0) {
            memcpy(block + dst, with, withLength);
        }
        src = at;
    }

    // Handles the occurrences of `marks` from the last to the first; a group
    // between two checkpoints is scanned again from its first occurrence.
    // Everything before `src` is still the original text, so the scan finds
    // the same occurrences there again.
    void backward(const Marks& marks)
    {
        for (unsigned i = marks.used; i > 0; --i) {
            uint64_t first = static_cast<uint64_t>(i - 1) * marks.stride;
            uint64_t inGroup =
                marks.count - first < marks.stride ? marks.count - first : marks.stride;
            if (inGroup == 1) {
                replaceAt(marks.at[i - 1]);
            } else {
                Marks inner;
                scan.restart(block, src);
                inner.collect(scan, marks.at[i - 1], inGroup);
                backward(inner);
            }
        }
    }
};

}  // namespace

TextString TextString::substring(unsigned from) const
{
    return substring(from, textLength);
}

TextString TextString::substring(unsigned from, unsigned to) const
{
    if (from > to) {
        unsigned t = from;
        from = to;
        to = t;
    }
    TextString result("");
    if (from > textLength || buffer == nullptr) {
        return result;
    }
    if (to > textLength) {
        to = textLength;
    }
    // The copied text ends at `to` or at a zero byte before it.
    const void* zero = memchr(buffer + from, 0, to - from);
    unsigned count =
        zero ? static_cast<unsigned>(static_cast<const char*>(zero) - (buffer + from)) : to - from;
    if (!result.reserve(count)) {
        result.discard();
        return result;
    }
    memcpy(result.buffer, buffer + from, count);
    result.buffer[count] = 0;
    result.textLength = count;
    return result;
}

void TextString::replace(char find, char with)
{
    if (buffer == nullptr) {
        return;
    }
    unsigned char wanted = static_cast<unsigned char>(find);
    // A zero written here does not stop the walk; the walk ends at the
    // first zero that was there before.
    for (char* p = buffer; *p != 0; ++p) {
        if (static_cast<unsigned char>(*p) == wanted) {
            *p = with;
        }
    }
}

void TextString::replace(const TextString& find, const TextString& with)
{
    if (textLength == 0 || find.textLength == 0) {
        return;
    }
    if (&find == this) {
        // The string is its own only occurrence: it becomes `with`.
        if (&with == this) {
            return;
        }
        if (capacity < with.textLength && !resizeStorage(with.textLength)) {
            return;
        }
        if (with.textLength > 0) {
            memcpy(buffer, with.buffer, with.textLength);
        }
        buffer[with.textLength] = 0;
        textLength = with.textLength;
        return;
    }
    if (&with == this) {
        // A search text at least as long as the string occurs at most once,
        // as the whole string, and is then replaced by the same bytes.
        if (find.textLength >= textLength) {
            return;
        }
        // Growing: the replacement must survive the rewrite, so take a copy.
        TextString self;
        if (!self.reserve(textLength)) {
            return;
        }
        memcpy(self.buffer, buffer, static_cast<size_t>(textLength) + 1);
        self.textLength = textLength;
        replace(find, self);
        return;
    }

    const uint32_t length = textLength;
    const uint32_t withLength = with.textLength;
    const char* withText = with.buffer;  // null only when withLength is 0
    OccurrenceScan scan(buffer, length, find);
    const int64_t d = static_cast<int64_t>(withLength) - find.textLength;

    if (d == 0) {
        for (int64_t at = scan.next(0); at >= 0;) {
            memcpy(buffer + at, withText, withLength);
            at = scan.next(static_cast<uint32_t>(at) + withLength);
        }
        return;
    }

    if (d < 0) {
        // One forward pass; the write position never passes the read one.
        uint32_t w = 0;
        uint32_t r = 0;
        for (int64_t at = scan.next(0); at >= 0;) {
            uint32_t keep = static_cast<uint32_t>(at) - r;
            memmove(buffer + w, buffer + r, keep);
            w += keep;
            if (withLength > 0) {
                memmove(buffer + w, withText, withLength);
            }
            w += withLength;
            r = static_cast<uint32_t>(at) + find.textLength;
            at = scan.next(r);
        }
        memmove(buffer + w, buffer + r, static_cast<size_t>(length - r) + 1);
        textLength = w + (length - r);
        return;
    }

    // Growing: count first, remembering where the occurrences are, then
    // allocate once and rewrite from the end.
    Marks marks;
    marks.collect(scan, 0, UINT64_MAX);
    if (marks.count == 0) {
        return;
    }
    uint64_t newLength = length + marks.count * static_cast<uint64_t>(d);
    // The block must hold the new length plus its terminator in 32 bits.
    if (newLength >= UINT32_MAX) {
        return;
    }
    if (capacity < newLength && !resizeStorage(static_cast<unsigned>(newLength))) {
        return;
    }
    scan.restart(buffer, length);
    GrowingRewrite rewrite{buffer,     scan,   withText,
                           withLength, length, static_cast<uint32_t>(newLength)};
    buffer[newLength] = 0;
    rewrite.backward(marks);
    textLength = static_cast<unsigned>(newLength);
}

void TextString::lowerCase()
{
    if (buffer == nullptr) {
        return;
    }
    for (char* p = buffer; *p != 0; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
}

void TextString::upperCase()
{
    if (buffer == nullptr) {
        return;
    }
    for (char* p = buffer; *p != 0; ++p) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
}

void TextString::trim()
{
    if (buffer == nullptr || textLength == 0) {
        return;
    }
    unsigned b = 0;
    while (isWhite(buffer[b])) {  // the terminator is not white space
        ++b;
    }
    int64_t e = static_cast<int64_t>(textLength) - 1;
    while (e >= static_cast<int64_t>(b) && isWhite(buffer[e])) {
        --e;
    }
    textLength = static_cast<unsigned>(e + 1 - b);
    if (b > 0) {
        memmove(buffer, buffer + b, textLength);
    }
    buffer[textLength] = 0;
}

int32_t TextString::toInteger() const
{
    if (buffer == nullptr) {
        return 0;
    }
    // atol's rules with 32-bit saturation, as the board's atol gives them
    // (parseDecimal wraps instead).
    return boardrt::readDecimal(buffer).value;
}
