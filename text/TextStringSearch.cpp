// SPDX-License-Identifier: MIT
// TextString comparison and search. None of these writes to any block: the
// backward character search works within its bound instead of cutting the
// text with a temporary terminator, so a string's bytes stay exactly as they
// were, its terminator included.
#include <cctype>
#include <cstring>

#include <boardrt/TextString.h>

namespace {

inline unsigned char byteAt(const char* p, unsigned index)
{
    return static_cast<unsigned char>(p[index]);
}

}  // namespace

int TextString::compare(const TextString& other) const
{
    if (buffer && other.buffer) {
        return strcmp(buffer, other.buffer);
    }
    if (other.buffer && other.textLength > 0) {
        return -static_cast<int>(byteAt(other.buffer, 0));
    }
    if (buffer && textLength > 0) {
        return static_cast<int>(byteAt(buffer, 0));
    }
    return 0;
}

bool TextString::equals(const TextString& other) const
{
    return textLength == other.textLength && compare(other) == 0;
}

bool TextString::equals(const char* text) const
{
    if (textLength == 0) {
        return text == nullptr || text[0] == 0;
    }
    if (text == nullptr) {
        return buffer[0] == 0;
    }
    return strcmp(buffer, text) == 0;
}

bool TextString::equalsNoCase(const TextString& other) const
{
    if (this == &other) {
        return true;
    }
    if (textLength != other.textLength) {
        return false;
    }
    if (textLength == 0) {
        return true;
    }
    for (unsigned i = 0; byteAt(buffer, i) != 0; ++i) {
        if (tolower(byteAt(buffer, i)) != tolower(byteAt(other.buffer, i))) {
            return false;
        }
    }
    return true;
}

bool TextString::startsWith(const TextString& prefix) const
{
    if (textLength < prefix.textLength) {
        return false;
    }
    return startsWith(prefix, 0);
}

bool TextString::startsWith(const TextString& prefix, unsigned offset) const
{
    if (prefix.textLength > textLength || offset > textLength - prefix.textLength) {
        return false;
    }
    if (buffer == nullptr || prefix.buffer == nullptr) {
        return false;
    }
    return strncmp(buffer + offset, prefix.buffer, prefix.textLength) == 0;
}

bool TextString::endsWith(const TextString& suffix) const
{
    if (textLength < suffix.textLength) {
        return false;
    }
    if (buffer == nullptr || suffix.buffer == nullptr) {
        return false;
    }
    return strcmp(buffer + (textLength - suffix.textLength), suffix.buffer) == 0;
}

void TextString::copyOut(char* dest, unsigned size, unsigned index) const
{
    if (size == 0 || dest == nullptr) {
        return;
    }
    if (index >= textLength) {
        dest[0] = 0;
        return;
    }
    unsigned n = size - 1;
    if (textLength - index < n) {
        n = textLength - index;
    }
    strncpy(dest, buffer + index, n);
    dest[n] = 0;
}

int TextString::indexOf(char c) const
{
    return indexOf(c, 0);
}

int TextString::indexOf(char c, unsigned from) const
{
    if (from >= textLength) {
        return -1;
    }
    const char* hit = strchr(buffer + from, static_cast<unsigned char>(c));
    return hit ? static_cast<int>(hit - buffer) : -1;
}

int TextString::indexOf(const TextString& needle) const
{
    return indexOf(needle, 0);
}

int TextString::indexOf(const TextString& needle, unsigned from) const
{
    // A needle without storage has no text to look for.
    if (from >= textLength || needle.buffer == nullptr) {
        return -1;
    }
    const char* hit = strstr(buffer + from, needle.buffer);
    return hit ? static_cast<int>(hit - buffer) : -1;
}

int TextString::lastIndexOf(char c) const
{
    return lastIndexOf(c, textLength - 1);
}

int TextString::lastIndexOf(char c, unsigned from) const
{
    if (from >= textLength) {
        return -1;
    }
    // The text searched is the one that ends at the first zero byte among
    // positions 0..from, or just behind `from` when there is none; a search
    // for the zero character finds that end.
    const void* zero = memchr(buffer, 0, static_cast<size_t>(from) + 1);
    unsigned end = zero ? static_cast<unsigned>(static_cast<const char*>(zero) - buffer) : from + 1;
    unsigned char wanted = static_cast<unsigned char>(c);
    if (wanted == 0) {
        return static_cast<int>(end);
    }
    const void* hit = memrchr(buffer, wanted, end);
    return hit ? static_cast<int>(static_cast<const char*>(hit) - buffer) : -1;
}

int TextString::lastIndexOf(const TextString& needle) const
{
    return lastIndexOf(needle, textLength - needle.textLength);
}

int TextString::lastIndexOf(const TextString& needle, unsigned from) const
{
    if (needle.textLength == 0 || textLength == 0 || needle.textLength > textLength) {
        return -1;
    }
    if (from >= textLength) {
        from = textLength - 1;
    }
    // The last occurrence of the needle's text (up to its first zero) that
    // starts at or before `from` and ends before the text's first zero;
    // overlapping occurrences count. An empty needle text is found at `from`.
    const size_t wanted = strlen(needle.buffer);
    if (wanted == 0) {
        return static_cast<int>(from);
    }
    const size_t text = strnlen(buffer, static_cast<size_t>(from) + wanted);
    if (text < wanted) {
        return -1;
    }
    const size_t start = text - wanted < from ? text - wanted : from;

    // From the start position backwards, which usually ends at the first
    // match. Texts that make it compare much (long partial matches) give up
    // after a while and take the forward scan below, linear in the text.
    const unsigned char first = byteAt(needle.buffer, 0);
    size_t budget = 4 * (start + 1) + 256;
    for (size_t q = start + 1; q > 0;) {
        const void* hit = memrchr(buffer, first, q);
        if (hit == nullptr) {
            return -1;
        }
        q = static_cast<size_t>(static_cast<const char*>(hit) - buffer);
        if (memcmp(buffer + q, needle.buffer, wanted) == 0) {
            return static_cast<int>(q);
        }
        if (budget < wanted) {
            break;
        }
        budget -= wanted;
    }

    // Forward scan, moving on by one after each match.
    int result = -1;
    unsigned p = 0;
    while (p <= from) {
        const char* hit = strstr(buffer + p, needle.buffer);
        if (hit == nullptr) {
            break;
        }
        unsigned at = static_cast<unsigned>(hit - buffer);
        if (at <= from) {
            result = static_cast<int>(at);
        }
        p = at + 1;
    }
    return result;
}

bool operator<(const TextString& a, const TextString& b)
{
    return a.compare(b) < 0;
}

bool operator>(const TextString& a, const TextString& b)
{
    return a.compare(b) > 0;
}

bool operator<=(const TextString& a, const TextString& b)
{
    return a.compare(b) <= 0;
}

bool operator>=(const TextString& a, const TextString& b)
{
    return a.compare(b) >= 0;
}
