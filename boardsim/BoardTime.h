// SPDX-License-Identifier: MIT
// Board time arithmetic that stops at the ends of its range: board time (µs
// since the board started, unsigned) and the wall clock (µs since 1970,
// signed) stay at their largest value instead of wrapping, so no sleep,
// however long, moves either of them back.
#pragma once

#include <cstdint>
#include <limits>

namespace boardrt::sim {

constexpr uint64_t boardTimeEnd = std::numeric_limits<uint64_t>::max();
constexpr int64_t wallClockEnd = std::numeric_limits<int64_t>::max();
constexpr int64_t wallClockStart = std::numeric_limits<int64_t>::min();

// Board time `micros` on from `now`.
constexpr uint64_t boardTimeAfter(uint64_t now, uint64_t micros)
{
    return micros > boardTimeEnd - now ? boardTimeEnd : now + micros;
}

// The wall clock `micros` on from `wall`. (In unsigned arithmetic the room
// left above `wall` is exact for a negative `wall` too.)
constexpr int64_t wallClockAfter(int64_t wall, uint64_t micros)
{
    const uint64_t room = static_cast<uint64_t>(wallClockEnd) - static_cast<uint64_t>(wall);
    if (micros >= room) {
        return wallClockEnd;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(wall) + micros);
}

// How far `later` is past `earlier` on the wall clock, 0 when it is not.
constexpr uint64_t wallClockGap(int64_t earlier, int64_t later)
{
    return later > earlier ? static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier) : 0;
}

// A duration of `seconds` and `nanos` (0..999999999) in µs; a negative one
// is none, one past the range the end of board time.
constexpr uint64_t durationMicros(int64_t seconds, int64_t nanos)
{
    if (seconds < 0 || nanos < 0) {
        return 0;
    }
    if (static_cast<uint64_t>(seconds) > boardTimeEnd / 1000000u) {
        return boardTimeEnd;
    }
    return boardTimeAfter(static_cast<uint64_t>(seconds) * 1000000u,
                          static_cast<uint64_t>(nanos) / 1000u);
}

// A wall-clock time of `seconds` since 1970 and `nanos` (0..999999999) in
// µs, held at the ends of the wall clock's range.
constexpr int64_t wallClockMicros(int64_t seconds, int64_t nanos)
{
    if (seconds > wallClockEnd / 1000000) {
        return wallClockEnd;
    }
    if (seconds < wallClockStart / 1000000) {
        return wallClockStart;
    }
    const int64_t whole = seconds * 1000000;
    const int64_t micros = nanos / 1000;
    return whole > wallClockEnd - micros ? wallClockEnd : whole + micros;
}

// The same two rounded up to a whole µs, for sleeps: a sleep lasts at least
// what was asked, and one until a time ends with the clock at or past it
// (board time counts whole µs).
constexpr uint64_t durationMicrosUp(int64_t seconds, int64_t nanos)
{
    const uint64_t micros = durationMicros(seconds, nanos);
    return seconds >= 0 && nanos % 1000 != 0 ? boardTimeAfter(micros, 1) : micros;
}

constexpr int64_t wallClockMicrosUp(int64_t seconds, int64_t nanos)
{
    const int64_t micros = wallClockMicros(seconds, nanos);
    return nanos % 1000 != 0 ? wallClockAfter(micros, 1) : micros;
}

// The seconds part of a time in µs (rounded down) and the µs within it.
constexpr int64_t wholeSeconds(int64_t micros)
{
    return micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
}

constexpr int64_t microsWithin(int64_t micros)
{
    return micros % 1000000 < 0 ? micros % 1000000 + 1000000 : micros % 1000000;
}

}  // namespace boardrt::sim
