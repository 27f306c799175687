// SPDX-License-Identifier: MIT
// TwoWire's class-wide state and Wire's own fields back to what a program
// starts with, for tests that run several transfers in one process.
#pragma once

#include <cstring>

#include <boardrt/TwoWire.h>

namespace boardrt::test {

inline void resetWireState()
{
    TwoWire::i2c_handle = 0;
    memset(TwoWire::rxBuffer, 0, sizeof TwoWire::rxBuffer);
    memset(TwoWire::txBuffer, 0, sizeof TwoWire::txBuffer);
    TwoWire::rxBufferIndex = 0;
    TwoWire::rxBufferLength = 0;
    TwoWire::txBufferIndex = 0;
    TwoWire::txBufferLength = 0;
    TwoWire::transmitting = 0;
    Wire.writeError = 0;
    Wire.timeout = 1000;
}

}  // namespace boardrt::test
