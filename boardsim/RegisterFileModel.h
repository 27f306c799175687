// SPDX-License-Identifier: MIT
// The "regs" chip model: a plain register file, as sensors and ID chips
// present one.
//
// A write message's first addr-width bytes (big-endian) set the register
// pointer; the bytes after them are stored from the pointer on. A read
// message streams bytes from the pointer. A read with no pointer write
// before it goes on from wherever the last message left the pointer (0 at
// power-on), as real chips do. Each message starts at the first (most
// significant) byte of the register the pointer is on.
//
// With auto-increment the pointer moves to the next register once all
// bytes of a register went by; after register `wrap` (and after the last
// register) it goes back to 0. Without auto-increment it stays on its
// register, so a read of a word register gives MSB, LSB, MSB, LSB, ...
// Writes store byte by byte as they arrive.
//
// A register address at or beyond `size` is not acknowledged (the byte that
// completes it gets no ACK and the transfer ends); the pointer stays. A
// write message shorter than the register address leaves the pointer as it
// was. Writes to read-only bits are acknowledged and those bits keep their
// value.
//
// Options (KEY=VALUE words after "regs"):
//   size=N            number of registers, 1..256 (1..65536 with addr-width=2); 256
//   width=1|2         bytes per register, MSB first; 1
//   addr-width=1|2    register-address bytes, big-endian; 1
//   auto-increment=yes|no  the pointer moves on after each register; yes
//   wrap=R            the register after which the pointer goes back to 0; size-1
//   init=HEX          register contents from register 0 on, two digits a byte,
//                     width bytes a register (e.g. init=1900); the rest 0
//   init-file=PATH    the same from a file of raw bytes
//   readonly=LIST     registers that keep their value: registers and ranges
//                     joined by '+', e.g. readonly=0+2-3 or readonly=0x10-0x1f
//   mask=LIST         writable bits of some registers, REG:BITS or
//                     FIRST-LAST:BITS joined by '+', e.g. mask=1:0x7f+3:0x0f;
//                     the other bits of those registers keep their value
// Numbers are decimal or 0x-hexadecimal. A register named twice in
// readonly and mask together is an error.
#pragma once

#include "I2cDevice.h"

namespace boardrt::sim {

extern const I2cModel registerFileModel;

}  // namespace boardrt::sim
