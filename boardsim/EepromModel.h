// SPDX-License-Identifier: MIT
// The "eeprom" chip model: a serial EEPROM of the 24Cxx family.
//
// A write message's first addr-width bytes (big-endian; address bits above
// the memory's size are ignored, as the chips do) set the address counter.
// The data bytes after them go into the page the counter is in: past the
// page's end they roll over to its start, overwriting what the same
// message put there. They are stored at the stop that ends the transfer,
// which starts the write cycle: for `write-cycle` µs of board time the chip
// acknowledges no start (a program polls it until it does). A repeated
// start in place of that stop abandons the bytes. A write message of
// address bytes only sets the counter and starts no cycle, nor does one cut
// short inside the address (the counter stays as it was).
//
// A read message streams bytes from the counter on, rolling over from the
// end of memory to 0, so a read without an address written first (a
// current-address read) goes on from the last byte read or written + 1.
// After a page write the counter is on the byte after the last one written,
// inside that page.
//
// With wp=yes the chip is write-protected: data bytes are acknowledged but
// not stored, and no write cycle runs.
//
// Options (KEY=VALUE words after "eeprom"):
//   part=NAME         24c01 (128 bytes, 8-byte pages), 24c02 (256, 8),
//                     24c32 (4096, 32), 24c64 (8192, 32), 24c128 (16384, 64),
//                     24c256 (32768, 64), 24c512 (65536, 128), in either case;
//                     one address byte up to 24c02, two from 24c32 on;
//                     24c02 when neither part nor size is given
//   size=N            instead of part: bytes, a power of two in 128..65536
//   page=N            page bytes, a power of two in 1..256, at most size;
//                     default that of the part of that size (16 for 512..2048)
//   addr-width=1|2    instead of part: address bytes; 1 up to 256 bytes, else 2
//   write-cycle=MICROS  length of the write cycle in µs of board time, 0..1000000; 5000
//   wp=yes|no         write protection; no
//   file=PATH         contents from this regular file of exactly size bytes (a
//                     missing file is erased memory) and back into it at the end
//                     of the run, replaced whole (ModelFile.h)
//   init=HEX          contents from address 0 on, two digits a byte (not with file)
//   fill=BYTE         the rest of memory, or all of it; 0xff (erased)
// Parts that select blocks with the device address (24c04, 24c08, 24c16,
// 24c1024) are not modelled: one device answers at one address.
#pragma once

#include "I2cDevice.h"

namespace boardrt::sim {

extern const I2cModel eepromModel;

}  // namespace boardrt::sim
