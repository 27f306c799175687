// Byte-level output shared by every Print: the default byte-run write and
// the write of a zero-terminated text.
#include "Print.h"

#include <cstring>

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

size_t Print::write(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    return write(reinterpret_cast<const uint8_t*>(text), strlen(text));
}
