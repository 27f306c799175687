// SPDX-License-Identifier: MIT
// Readers for the KEY=VALUE words of a device description.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "I2cDevice.h"

namespace boardrt::sim {

namespace {

// Looks up the KEY=VALUE words of one device and turns their values into numbers, words, flags,
// bytes or text. The readers go through find(), which notes the key in asked_ and reports a
// doubled one. The first failure stays in error, and from then on the readers return their
// fallback (hex() an empty vector), so a caller can read everything first and test error once.
// refuseOthers() compares the words with asked_, so it has to run after the readers of the
// accepted keys.
std::string joined(const std::vector<std::string>& words, const char* separator)
{
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : separator) + w;
    }
    return out;
}

// A plain decimal or 0x-hexadecimal number without sign or blanks.
bool parseNumber(const std::string& text, uint64_t& out)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // strtoull() itself would skip blanks and take a sign, so the characters are checked first. A
    // bare "0x" is too short to count as hexadecimal and fails here on its x.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                              std::string::npos) {
        return false;
    }
    // strtoull() reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

void DeviceOptions::fail(const std::string& message)
{
    // Later messages are often consequences of the first one, so they are dropped.
    if (error.empty()) {
        error = message;
    }
}

const std::string* DeviceOptions::find(const std::string& key)
{
    // Noted even when the key is missing: refuseOthers() treats asked keys as the known ones.
    asked_.push_back(key);
    const std::string* found = nullptr;
    for (const auto& [k, v] : words_) {
        if (k == key) {
            if (found != nullptr) {
                fail(key + " given twice");
            }
            // With a doubled key the last value is returned, but error is set by then and the
            // readers give their fallback.
            found = &v;
        }
    }
    return found;
}

// Does not note the key in asked_: a key that is tested here but not read is still refused by
// refuseOthers().
bool DeviceOptions::has(const std::string& key) const
{
    return std::any_of(words_.begin(), words_.end(),
                       [&](const auto& word) { return word.first == key; });
}

uint64_t DeviceOptions::number(const std::string& key, uint64_t fallback, uint64_t min,
                               uint64_t max)
{
    const std::string* value = find(key);
    if (value == nullptr || !error.empty()) {
        return fallback;
    }
    uint64_t out = 0;
    // Both ends belong to the range: with 1..256 the values 1 and 256 pass, 0 and 257 fail.
    if (!parseNumber(*value, out) || out < min || out > max) {
        fail(key + "=" + *value + ": not a number in " + std::to_string(min) + ".." +
             std::to_string(max));
        return fallback;
    }
    return out;
}

std::string DeviceOptions::word(const std::string& key, const std::string& fallback,
                                const std::vector<std::string>& allowed)
{
    const std::string* value = find(key);
    if (value == nullptr || !error.empty()) {
        return fallback;
    }
    if (std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
        fail(key + "=" + *value + ": not one of " + joined(allowed, ", "));
        return fallback;
    }
    return *value;
}

bool DeviceOptions::flag(const std::string& key, bool fallback)
{
    const std::string* value = find(key);
    if (value == nullptr || !error.empty()) {
        return fallback;
    }
    for (const char* yes : {"yes", "on", "1", "true"}) {
        if (*value == yes) {
            return true;
        }
    }
    for (const char* no : {"no", "off", "0", "false"}) {
        if (*value == no) {
            return false;
        }
    }
    fail(key + "=" + *value + ": not one of yes, no (on, off, 1, 0, true, false)");
    return fallback;
}

std::vector<uint8_t> DeviceOptions::hex(const std::string& key)
{
    const std::string* value = find(key);
    std::vector<uint8_t> out;
    if (value == nullptr || !error.empty()) {
        return out;
    }
    std::string digits = *value;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    // Two digits make one byte, so "1900" and "0x1900" both give 0x19, 0x00, while "190" is
    // refused.
    if (digits.empty() || digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        fail(key + "=" + *value + ": not hex bytes (two digits a byte, e.g. 1900)");
        return out;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

std::string DeviceOptions::text(const std::string& key, const std::string& fallback)
{
    const std::string* value = find(key);
    if (value == nullptr || !error.empty()) {
        return fallback;
    }
    // An empty value is refused, so an empty result with no error means that the fallback was
    // empty.
    if (value->empty()) {
        fail(key + "= needs a value");
        return fallback;
    }
    return *value;
}

void DeviceOptions::refuseOthers(const std::vector<std::string>& known)
{
    for (const auto& [k, v] : words_) {
        if (std::find(asked_.begin(), asked_.end(), k) == asked_.end()) {
            fail("unknown option '" + k + "' (known: " + joined(known, ", ") + ")");
        }
    }
}

}  // namespace boardrt::sim
