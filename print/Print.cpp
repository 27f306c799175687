// SPDX-License-Identifier: MIT
// Byte-level output shared by every Print: the default byte-run write (the
// write of a zero-terminated text is inline in Print.h).
#include <boardrt/Print.h>

size_t Print::write(const uint8_t* bytes, size_t count)
{
    size_t total = 0;
    while (count != 0) {
        uint8_t byte = *bytes++;
        --count;
        total += write(byte);  // most derived slot 0; refused bytes add 0
    }
    return total;
}
