// SPDX-License-Identifier: MIT
// "00", "01", ... "99": the table behind writing two decimal digits per
// division, shared by the conversions and the print families.
//
// An implementation detail, outside the interface: it is installed only
// because the inline fast path of Conversions.h needs it. Applications do
// not include it, and it may change without notice.
#pragma once

namespace boardrt_detail {

struct DecimalPairs {
    char text[200];
    constexpr DecimalPairs() : text{}
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};

inline constexpr DecimalPairs decimalPairs;

}  // namespace boardrt_detail
