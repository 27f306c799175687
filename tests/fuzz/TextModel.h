// SPDX-License-Identifier: MIT
// Reference model of TextString for the differential fuzzer.
//
// A string is its bytes (std::string, embedded zeros allowed), whether it
// has storage and its capacity. Every allocation goes through RefHeap, which
// decides like the test seam which reallocation fails and records the size
// of each, so the model predicts the exact-fit block sizes as well as the
// contents. Written from the documented behaviour only, with byte-level
// helpers of its own (no <cstring> searches, no locale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

constexpr size_t npos = std::string::npos;

struct RefHeap {
    unsigned failAt = 0;  // 1-based call that fails; 0 none
    bool failAll = false;
    unsigned calls = 0;
    std::vector<size_t> sizes;

    bool grant(size_t bytes)
    {
        ++calls;
        sizes.push_back(bytes);
        return !(failAll || calls == failAt);
    }
};

struct RefString {
    bool has = false;
    std::string t;  // textLength == t.size()
    uint32_t cap = 0;
};

inline unsigned char u8(char c)
{
    return static_cast<unsigned char>(c);
}

// The six white-space characters of the default locale.
inline bool white(char c)
{
    const unsigned char b = u8(c);
    return b == ' ' || (b >= '\t' && b <= '\r');
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The zero-terminated text that starts at `from`: bytes up to the first zero.
inline std::string cText(const std::string& bytes, size_t from = 0)
{
    if (from >= bytes.size()) {
        return std::string();
    }
    const size_t zero = bytes.find('\0', from);
    return bytes.substr(from, zero == npos ? npos : zero - from);
}

inline int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Sign of the byte-wise unsigned comparison of two zero-terminated texts.
inline int strcmpSign(const std::string& a, const std::string& b)
{
    const std::string x = cText(a);
    const std::string y = cText(b);
    for (size_t i = 0;; ++i) {
        const int ca = i < x.size() ? u8(x[i]) : 0;
        const int cb = i < y.size() ? u8(y[i]) : 0;
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

// Position of the first occurrence of the zero-terminated `needle` in the
// zero-terminated text that starts at `from`, or npos.
inline size_t strstrAt(const std::string& text, size_t from, const std::string& needle)
{
    const std::string hay = cText(text, from);
    const size_t hit = hay.find(cText(needle));
    return hit == npos ? npos : from + hit;
}

// --- storage ---------------------------------------------------------------

// Refuses a count below the length and a count whose block size would wrap.
inline bool resizeStorage(RefString& s, uint64_t count, RefHeap& h)
{
    if (count >= UINT32_MAX || count < s.t.size()) {
        return false;
    }
    if (!h.grant(static_cast<size_t>(count) + 1)) {
        return false;
    }
    s.has = true;
    s.cap = static_cast<uint32_t>(count);
    return true;
}

inline bool reserve(RefString& s, uint64_t count, RefHeap& h)
{
    if (s.has && s.cap >= count) {
        return true;
    }
    return resizeStorage(s, count, h);
}

inline void discard(RefString& s)
{
    s = RefString{};
}

// `text` holds at most `count` characters before its zero; the bytes between
// that zero and `count` become zeros.
inline void assignText(RefString& s, const std::string& text, uint32_t count, RefHeap& h)
{
    if (!reserve(s, count, h)) {
        discard(s);
        return;
    }
    std::string v = cText(text);
    v.resize(count, '\0');
    s.t = v;
}

inline void assign(RefString& s, const RefString& other, RefHeap& h)
{
    if (other.has) {
        assignText(s, other.t, static_cast<uint32_t>(other.t.size()), h);
    } else {
        discard(s);
    }
}

// Assignment from a zero-terminated text; null when `text` is null.
inline void assign(RefString& s, const std::string* text, RefHeap& h)
{
    if (text == nullptr) {
        discard(s);
    } else {
        const std::string v = cText(*text);
        assignText(s, v, static_cast<uint32_t>(v.size()), h);
    }
}

inline bool concat(RefString& s, const std::string* text, uint32_t count, RefHeap& h)
{
    if (text == nullptr) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (!reserve(s, static_cast<uint64_t>(s.t.size()) + count, h)) {
        return false;
    }
    std::string v = cText(*text);
    v.resize(count, '\0');
    s.t += v;
    return true;
}

inline bool concat(RefString& s, const RefString& other, RefHeap& h)
{
    return concat(s, other.has ? &other.t : nullptr, static_cast<uint32_t>(other.t.size()), h);
}

inline bool concatText(RefString& s, const std::string* text, RefHeap& h)
{
    if (text == nullptr) {
        return false;
    }
    const std::string v = cText(*text);
    return concat(s, &v, static_cast<uint32_t>(v.size()), h);
}

inline bool concatChar(RefString& s, char c, RefHeap& h)
{
    const std::string one(1, c);
    return concat(s, &one, 1, h);
}

// Digits in radix 2..36 with lowercase letters.
inline std::string digits(uint32_t value, unsigned radix)
{
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % radix]);
        value /= radix;
    } while (value != 0);
    return out;
}

// Rendering of an integer constructor; false for a refused radix.
inline bool rendering(int64_t value, unsigned radix, bool isSigned, std::string& out)
{
    if (radix == 0) {
        radix = 10;
    }
    if (radix < 2 || radix > 36) {
        return false;
    }
    if (isSigned && value < 0) {
        out = "-" + digits(static_cast<uint32_t>(-value), radix);
    } else {
        out = digits(static_cast<uint32_t>(value), radix);
    }
    return true;
}

// --- character access --------------------------------------------------------

inline char charAt(const RefString& s, uint32_t i)
{
    return (s.has && i < s.t.size()) ? s.t[i] : 0;
}

// --- comparison and search -----------------------------------------------------

inline int compare(const RefString& a, const RefString& b)
{
    if (a.has && b.has) {
        return strcmpSign(a.t, b.t);
    }
    if (b.has && !b.t.empty()) {
        return -sign(u8(b.t[0]));
    }
    if (a.has && !a.t.empty()) {
        return sign(u8(a.t[0]));
    }
    return 0;
}

inline bool equals(const RefString& a, const RefString& b)
{
    return a.t.size() == b.t.size() && compare(a, b) == 0;
}

inline bool equalsText(const RefString& s, const std::string* text)
{
    if (s.t.empty()) {
        return text == nullptr || cText(*text).empty();
    }
    if (text == nullptr) {
        return s.t[0] == 0;
    }
    return strcmpSign(s.t, *text) == 0;
}

inline bool equalsNoCase(const RefString& a, const RefString& b, bool same)
{
    if (same) {
        return true;
    }
    if (a.t.size() != b.t.size()) {
        return false;
    }
    for (size_t i = 0; i < a.t.size() && a.t[i] != 0; ++i) {
        if (lower(a.t[i]) != lower(b.t[i])) {
            return false;
        }
    }
    return true;
}

inline bool startsWith(const RefString& s, const RefString& p, uint32_t offset)
{
    const size_t n = s.t.size();
    const size_t m = p.t.size();
    if (m > n || offset > n - m) {
        return false;
    }
    if (!s.has || !p.has) {
        return false;
    }
    // strncmp over m bytes: equal up to m bytes or up to a common zero.
    for (size_t i = 0; i < m; ++i) {
        const char a = s.t[offset + i];  // offset + i < n, so within the text
        const char b = p.t[i];
        if (a != b) {
            return false;
        }
        if (a == 0) {
            return true;
        }
    }
    return true;
}

inline bool startsWith(const RefString& s, const RefString& p)
{
    if (s.t.size() < p.t.size()) {
        return false;
    }
    return startsWith(s, p, 0);
}

inline bool endsWith(const RefString& s, const RefString& x)
{
    if (s.t.size() < x.t.size()) {
        return false;
    }
    if (!s.has || !x.has) {
        return false;
    }
    return strcmpSign(s.t.substr(s.t.size() - x.t.size()), x.t) == 0;
}

// The bytes of a `size`-byte buffer after copyOut, given its bytes before.
inline std::vector<char> copyOut(const RefString& s, std::vector<char> dest, uint32_t index)
{
    const uint32_t size = static_cast<uint32_t>(dest.size());
    if (size == 0) {
        return dest;
    }
    if (index >= s.t.size()) {
        dest[0] = 0;
        return dest;
    }
    uint32_t n = size - 1;
    if (s.t.size() - index < n) {
        n = static_cast<uint32_t>(s.t.size() - index);
    }
    bool ended = false;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = ended ? 0 : s.t[index + i];
        ended = ended || c == 0;
        dest[i] = c;
    }
    dest[n] = 0;
    return dest;
}

inline int indexOf(const RefString& s, char c, uint32_t from)
{
    if (from >= s.t.size()) {
        return -1;
    }
    // Up to and including the terminator, which a search for zero finds.
    for (size_t i = from; i <= s.t.size(); ++i) {
        const char b = i < s.t.size() ? s.t[i] : 0;
        if (b == c) {
            return static_cast<int>(i);
        }
        if (b == 0) {
            return -1;
        }
    }
    return -1;
}

inline int indexOf(const RefString& s, const RefString& needle, uint32_t from)
{
    if (from >= s.t.size() || !needle.has) {
        return -1;
    }
    const size_t hit = strstrAt(s.t, from, needle.t);
    return hit == npos ? -1 : static_cast<int>(hit);
}

// The last `c` among positions 0..from, the text cut behind `from`.
inline int lastIndexOf(const RefString& s, char c, uint32_t from)
{
    if (from >= s.t.size()) {
        return -1;
    }
    const std::string text = cText(s.t.substr(0, static_cast<size_t>(from) + 1));
    if (c == 0) {
        return static_cast<int>(text.size());
    }
    const size_t hit = text.rfind(c);
    return hit == npos ? -1 : static_cast<int>(hit);
}

inline int lastIndexOf(const RefString& s, const RefString& needle, uint32_t from)
{
    const size_t n = s.t.size();
    if (needle.t.empty() || n == 0 || needle.t.size() > n) {
        return -1;
    }
    if (from >= n) {
        from = static_cast<uint32_t>(n - 1);
    }
    int result = -1;
    for (size_t p = 0; p <= from;) {
        const size_t hit = strstrAt(s.t, p, needle.t);
        if (hit == npos) {
            break;
        }
        if (hit <= from) {
            result = static_cast<int>(hit);
        }
        p = hit + 1;
    }
    return result;
}

// --- editing -------------------------------------------------------------------

// The result string of substring(from, to); `h` sees its allocations.
inline RefString substring(const RefString& s, uint32_t from, uint32_t to, RefHeap& h)
{
    if (from > to) {
        const uint32_t t = from;
        from = to;
        to = t;
    }
    RefString result;
    const std::string empty;
    assign(result, &empty, h);
    if (from > s.t.size() || !s.has) {
        return result;
    }
    if (to > s.t.size()) {
        to = static_cast<uint32_t>(s.t.size());
    }
    const std::string cut = s.t.substr(from, to - from);
    assign(result, &cut, h);
    return result;
}

inline void replaceChar(RefString& s, char find, char with)
{
    if (!s.has) {
        return;
    }
    const size_t zero = s.t.find('\0');
    const size_t end = zero == npos ? s.t.size() : zero;
    for (size_t i = 0; i < end; ++i) {
        if (s.t[i] == find) {
            s.t[i] = with;
        }
    }
}

// The occurrences of a text replacement: found from the start, each search
// going on behind the previous occurrence; an occurrence spans the whole
// search length and must end within the text.
inline std::vector<size_t> occurrences(const std::string& text, const std::string& find)
{
    std::vector<size_t> at;
    size_t from = 0;
    while (from < text.size()) {
        const size_t hit = strstrAt(text, from, find);
        if (hit == npos || hit + find.size() > text.size()) {
            break;
        }
        at.push_back(hit);
        from = hit + find.size();
    }
    return at;
}

// `findIsSelf` / `withIsSelf`: the operand is the string itself (the caller
// passes copies taken before the call).
inline void replace(RefString& s, const RefString& find, const RefString& with, bool findIsSelf,
                    bool withIsSelf, RefHeap& h)
{
    if (s.t.empty() || find.t.empty()) {
        return;
    }
    if (findIsSelf && withIsSelf) {
        return;
    }
    if (withIsSelf && !findIsSelf && find.t.size() < s.t.size()) {
        // Growing by itself: the replacement is copied to a block of its own.
        if (!h.grant(s.t.size() + 1)) {
            return;
        }
    }
    const std::vector<size_t> at = occurrences(s.t, find.t);
    if (at.empty()) {
        return;
    }
    const int64_t d = static_cast<int64_t>(with.t.size()) - static_cast<int64_t>(find.t.size());
    if (d > 0) {
        const uint64_t newLength = s.t.size() + at.size() * static_cast<uint64_t>(d);
        if (newLength >= UINT32_MAX) {
            return;
        }
        if (s.cap < newLength && !resizeStorage(s, newLength, h)) {
            return;
        }
    }
    std::string out;
    size_t r = 0;
    for (size_t a : at) {
        out.append(s.t, r, a - r).append(with.t);
        r = a + find.t.size();
    }
    out.append(s.t, r, npos);
    s.t = out;
}

inline void lowerCase(RefString& s)
{
    for (size_t i = 0; i < s.t.size() && s.t[i] != 0; ++i) {
        s.t[i] = lower(s.t[i]);
    }
}

inline void upperCase(RefString& s)
{
    for (size_t i = 0; i < s.t.size() && s.t[i] != 0; ++i) {
        s.t[i] = upper(s.t[i]);
    }
}

inline void trim(RefString& s)
{
    if (!s.has || s.t.empty()) {
        return;
    }
    size_t b = 0;
    while (b < s.t.size() && white(s.t[b])) {
        ++b;
    }
    int64_t e = static_cast<int64_t>(s.t.size()) - 1;
    while (e >= static_cast<int64_t>(b) && white(s.t[static_cast<size_t>(e)])) {
        --e;
    }
    s.t = s.t.substr(b, static_cast<size_t>(e + 1 - static_cast<int64_t>(b)));
}

}  // namespace model
