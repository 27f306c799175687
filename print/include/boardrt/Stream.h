// SPDX-License-Identifier: MIT
// Stream: a Print that can also deliver bytes (slots 2 to 5).
//
// Stream adds four input slots to Print's two output slots and keeps Print's
// default byte-run write. What the input slots do is the derived class's
// to say; the only one in boardrt is TwoWire (TwoWire.h), whose available()
// counts the received bytes not yet read, read() hands them out and gives -1
// when none is left, peek() always gives 0 and flush() does nothing.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the slots in this order after Print's two, with no
// virtual destructor and nothing else in the table; `timeout` as a public
// field that holds 1000 and that nothing in boardrt reads or changes.
#pragma once

#include <boardrt/Print.h>

class Stream : public Print {
public:
    // Runs Print's constructor (writeError 0), then sets timeout to 1000.
    Stream() : timeout(1000) {}

    // The input slots; read() takes the byte out of the input, peek()
    // leaves it there. The derived class says what flush() does.
    virtual int available() = 0;  // slot 2: bytes that can be read now
    virtual int read() = 0;       // slot 3: next byte 0..255, or -1
    virtual int peek() = 0;       // slot 4: next byte, left in the input
    virtual void flush() = 0;     // slot 5

    // 1000 from construction; nothing in boardrt reads or changes it.
    uint32_t timeout;
};
