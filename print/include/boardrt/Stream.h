// SPDX-License-Identifier: MIT
// Byte-stream interface: a Print that can also deliver bytes.
#pragma once

#include <boardrt/Print.h>

class Stream : public Print {
public:
    Stream() : timeout(1000) {}

    virtual int available() = 0;  // slot 2: bytes that can be read now
    virtual int read() = 0;       // slot 3: next byte 0..255, or -1
    virtual int peek() = 0;       // slot 4: next byte, left in the input
    virtual void flush() = 0;     // slot 5

    uint32_t timeout;
};
