// SPDX-License-Identifier: MIT
// TextString: a heap-backed string in one exact-fit block with a zero
// terminator.
//
// A string is in one of two states. Without storage: buffer null, capacity
// 0, textLength 0. With storage: buffer owns a block of exactly capacity + 1
// bytes holding the text, textLength <= capacity, and a zero at textLength.
// Without storage it reads as the empty text, but concat of it fails and
// startsWith and endsWith never match it or with it; an empty string with
// storage (from "") is a 1-byte block holding a zero.
//
// Storage: blocks come from realloc and go back with free. Every growth asks
// for exactly the new length plus one byte, with no growth factor, so
// appending n pieces one by one can reallocate n times; reserve allocates
// once beforehand. Assignment reuses the block when it is large enough.
// Nothing shrinks a block but resizeStorage; discard and the destructor free
// it. Counts and indexes are unsigned 32-bit; a length of 2^32 - 1 or more
// is refused, as its block size would wrap.
//
// When memory runs out nothing throws, prints or ends the program: an
// assignment (constructors included) leaves the string without storage, its
// old text gone; concat returns false and a failed reserve or resizeStorage
// false, the string as it was; a growing replace leaves the string as it
// was, silently; substring gives a result without storage.
//
// Zero bytes: concat('\0'), setChar, the writable index operator and the
// replacements can put a zero inside the text. textLength still counts the
// bytes behind it, but copies, comparisons and searches of the text stop at
// the first zero. A source text that lies inside the string's own block
// (appending a string to itself, assigning its own tail) is safe.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the public fields buffer, capacity and textLength,
// in this order, readable and writable by anyone, and no base class or
// virtual function; the class-wide spareChar; the two states and how they
// differ (above); exact-fit growth; a failed assignment leaving the string
// without storage; -1 from every search that finds nothing and 0 from every
// character read out of range; lowercase digits and radix 0 meaning 10 in
// the integer constructors; toInteger saturating at the 32-bit limits.
#pragma once

#include <cstdint>

class TextString {
public:
    // Construction and lifetime.
    // Allocates nothing for a null text; any other text, "" included, gets
    // a block of exactly its length plus one.
    TextString(const char* text = nullptr);  // a null text gives no storage
    // A copy in a block of its own; a copy of a string without storage has
    // none. Bytes behind an embedded zero come out as zeros.
    TextString(const TextString& other);
    // The text of the one character `c`; the zero character gives an empty
    // string with storage.
    explicit TextString(char c);
    // The integer constructors render in radix 2..36 (0 means 10) with
    // lowercase letters; any other radix leaves the string without storage.
    // A negative int gets a '-' in every radix: TextString(-255, 16) is
    // "-ff".
    explicit TextString(unsigned char value, unsigned char radix = 10);
    explicit TextString(int value, unsigned char radix = 10);
    explicit TextString(unsigned int value, unsigned char radix = 10);
    // A long as the int, an unsigned long as the unsigned int of its low 32
    // bits, as on the board (so TextString(0L) and TextString(0UL) compile).
    explicit TextString(long value, unsigned char radix = 10)
        : TextString(static_cast<int>(value), radix)
    {
    }
    explicit TextString(unsigned long value, unsigned char radix = 10)
        : TextString(static_cast<unsigned int>(value), radix)
    {
    }
    // Frees the block, if any.
    ~TextString();

    // Copies other's text into this string's block (kept when large
    // enough, grown to the exact size otherwise). Assigning the string to
    // itself changes nothing; assigning one without storage frees the block
    // and leaves this string without storage. Out of memory: no storage.
    TextString& operator=(const TextString& other);
    // A null text frees the block (no storage); otherwise assignText(text,
    // strlen(text)).
    TextString& operator=(const char* text);
    // `text` (not null) holds at most `count` characters before its zero:
    // those are copied and the rest up to `count` filled with zeros; the
    // length becomes `count`. Out of memory: no storage, the old text gone.
    TextString& assignText(const char* text, unsigned count);

    // Storage.
    // True when the block can hold `count` characters: nothing changes when
    // it already can, otherwise resizeStorage(count) (a string without
    // storage gets one holding the empty text). False, nothing changed,
    // when memory runs out or for the count 0xFFFFFFFF.
    bool reserve(unsigned count);
    // Resizes the block to exactly `count` + 1 bytes (smaller too, down to
    // the length) and stores the zero at the length; true when done.
    // Refuses (false, nothing changes) a count below length() and the count
    // 0xFFFFFFFF, whose block size would wrap 32 bits.
    bool resizeStorage(unsigned count);
    // Frees the block and leaves the string without storage; harmless when
    // it has none.
    void discard();

    // Appending; true when appended or when there was nothing to append.
    // A block too small grows to exactly the new length plus one byte; a
    // failed append (false) leaves text, block and capacity as they were.
    // The text appended may lie in this string's own block.
    // Appends other's text as concat(other.buffer, other.length()): false
    // for a string without storage, true and no change for an empty one
    // with storage. `other` may be this string: s.concat(s) doubles it.
    bool concat(const TextString& other);
    // False for a null text; true and no change (no storage stays none) for
    // a count of 0. Appends the text up to its zero and fills the rest up to
    // `count` with zeros; the length grows by `count`. False when the new
    // length would reach 2^32 - 1 or memory runs out.
    bool concat(const char* text, unsigned count);
    // False for a null text; "" appends nothing and gives true.
    bool concat(const char* text);
    // One character, the zero character too (the length grows by one).
    bool concat(char c);
    // The decimal digits of the value; an int with its '-'.
    bool concat(unsigned char value);
    bool concat(int value);
    bool concat(unsigned int value);
    // As concat(int) and concat(unsigned int) of the low 32 bits.
    bool concat(long value) { return concat(static_cast<int>(value)); }
    bool concat(unsigned long value) { return concat(static_cast<unsigned int>(value)); }

    // Character access; out-of-range reads give 0.
    // length() is textLength; charAt and the read-only index operator give
    // the byte at `index`, or 0 when `index` >= length() (so always 0
    // without storage).
    unsigned length() const { return textLength; }
    char charAt(unsigned index) const { return (index < textLength && buffer) ? buffer[index] : 0; }
    char operator[](unsigned index) const { return charAt(index); }
    // A reference to the byte at `index` when `index` < length(); otherwise
    // spareChar, set to 0 first, and writing it changes no string.
    char& operator[](unsigned index);
    // Stores `c` at `index` when `index` < length(), else does nothing.
    // Length and terminator stay, also for the zero character.
    void setChar(unsigned index, char c);

    // Comparison and search; none of these changes the string.
    // Bytes compare as unsigned values; a string without storage compares
    // as the empty text. Only the sign of compare is fixed when both have
    // storage (strcmp); otherwise it is minus other's first byte, this
    // string's first byte, or 0 (without storage against "abc": -97). The
    // operators <, >, <=, >= below compare the result with 0.
    int compare(const TextString& other) const;
    // Same length and compare() 0: no storage equals "".
    bool equals(const TextString& other) const;
    // For an empty string: true for a null text or "". Otherwise a null
    // text matches a string whose first byte is zero, and any other text is
    // compared up to the first zero (lengths are not compared).
    bool equals(const char* text) const;
    // Same length and the same bytes under tolower, up to the first zero.
    bool equalsNoCase(const TextString& other) const;
    // True when `prefix` fits between `offset` (0 for the first form) and
    // the end and its bytes match there (strncmp of prefix.length() bytes).
    // False when either string has no storage; an empty prefix with storage
    // matches at every offset up to length().
    bool startsWith(const TextString& prefix) const;
    bool startsWith(const TextString& prefix, unsigned offset) const;
    // True when the text from length() - suffix.length() on equals
    // `suffix`; false when it is longer or either has no storage.
    bool endsWith(const TextString& suffix) const;
    // Copies at most `size` - 1 characters from `index` on into `dest` and
    // always stores a zero behind them (past an embedded zero, zeros). An
    // `index` at or beyond the length gives ""; a `size` of 0 or a null
    // `dest` writes nothing.
    void copyOut(char* dest, unsigned size, unsigned index) const;
    // Searches give the position found, or -1 when they find nothing. The
    // forward searches start at `from` (0 when not given) and give -1 for
    // `from` >= length(); the zero character is found at the first zero at
    // or after `from` (length() when the text holds none); an empty needle
    // with storage is found at `from`, a needle without storage nowhere.
    int indexOf(char c) const;
    int indexOf(char c, unsigned from) const;
    int indexOf(const TextString& needle) const;
    int indexOf(const TextString& needle, unsigned from) const;
    // The last `c` among positions 0..`from` (length() - 1 when not given),
    // -1 for `from` >= length(); a zero byte among them ends the text
    // searched, and the zero character is found at that zero, or at `from`
    // + 1 when there is none. The bytes are only read, never cut with a
    // temporary zero.
    int lastIndexOf(char c) const;
    int lastIndexOf(char c, unsigned from) const;
    // The last occurrence that starts at or before `from` (length() -
    // needle.length() when not given; clamped to length() - 1); it may run
    // past `from` but not past the text's first zero, and overlapping ones
    // count: "aa" in "aaaa" is at 2. -1 for an empty needle, an empty
    // string or a needle longer than it.
    int lastIndexOf(const TextString& needle) const;
    int lastIndexOf(const TextString& needle, unsigned from) const;

    // Editing and conversion.
    // The characters from `from` up to, not including, `to` (the length when
    // not given), in a new string of its own; the bounds are exchanged when
    // `from` > `to`, then `to` is clamped to the length, and an embedded
    // zero ends the copy. `from` beyond the length, or a source without
    // storage, gives an empty string with storage; out of memory, a result
    // without storage. The source is only read.
    TextString substring(unsigned from) const;
    TextString substring(unsigned from, unsigned to) const;
    // Every byte equal to `find`, up to the first zero, becomes `with`; the
    // length stays. Replacing the zero character changes nothing, and so
    // does a string without storage.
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
    // Equal or shorter replacement works in place and keeps the block; an
    // empty string or an empty `find` changes nothing.
    void replace(const TextString& find, const TextString& with);
    // tolower / toupper of every byte up to the first zero; the length and
    // the block stay. Nothing happens without storage.
    void lowerCase();
    void upperCase();
    // Removes leading and trailing white space (isspace) in place; the block
    // and capacity stay. All white space gives the empty text with storage;
    // an empty string or one without storage stays as it was.
    void trim();
    // Leading white space, a sign, decimal digits; saturates at the limits
    // of 32 bits as the board's atol does, on every machine.
    // 0 without storage or without digits (readDecimal, DecimalReading.h).
    int32_t toInteger() const;

    // Handed out by the writable index operator for an index out of range.
    static char spareChar;

    // The block (null without storage), the characters it holds besides
    // the zero, and the characters of the text (length()).
    char* buffer;
    unsigned capacity;
    unsigned textLength;
};

bool operator<(const TextString& a, const TextString& b);
bool operator>(const TextString& a, const TextString& b);
bool operator<=(const TextString& a, const TextString& b);
bool operator>=(const TextString& a, const TextString& b);
