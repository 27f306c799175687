// SPDX-License-Identifier: MIT
// I2cTransport: the I2C transfers of one open i2c-dev descriptor, each
// returning what it moved and the system's error instead of ending the
// program or printing; no state beyond the object itself.
//
// What each operation puts on the bus and asks of the kernel:
//   setTenBit(on)      ioctl I2C_TENBIT with 0 or 1: the addressing of the
//                      following read and write calls. No bus traffic.
//   setAddress(a)      ioctl I2C_SLAVE with a: the device of the following
//                      read and write calls. No bus traffic.
//   select(a)          setTenBit (off for 0..127, on for 128..1023), then
//                      setAddress; any other address is refused (EINVAL)
//                      without a system call.
//   write(bytes, n)    one write(): start, the selected device's address,
//                      the n bytes, stop.
//   read(bytes, n)     one read(): start, the address, n bytes read, stop.
//   writeThenRead(a, out, n, in, m)
//                      one ioctl I2C_RDWR with two messages: start, a and
//                      the n bytes of `out`, a repeated start, a and the m
//                      bytes read into `in`, one stop. It needs no
//                      selection; 10-bit messages (I2C_M_TEN) for 128..1023.
//   functionality()    ioctl I2C_FUNCS, asked the first time only: what the
//                      adapter can do (I2C_FUNC_I2C: plain messages, and so
//                      read, write and I2C_RDWR).
//   smbusWrite(form, command, bytes, n), smbusRead(form, command, bytes, n)
//                      one ioctl I2C_SMBUS to the selected device, the only
//                      transfers an SMBus-only adapter does: quick (the
//                      address alone), byte (send byte: `command`; receive
//                      byte: one byte read), byte data and word data
//                      (`command`, then 1 or 2 bytes, low byte first), I2C
//                      block (`command`, then 1..32 bytes).
//
// For an adapter without plain messages, the SMBus transfer that puts the
// same bytes on the bus as a plain one, chosen from the adapter's
// functionality (asked if not yet known); EOPNOTSUPP without a transfer when
// there is none:
//   writeAsSmbus(bytes, n)   n = 0: quick write; 1: send byte; 2..33: I2C
//                            block write of bytes[0] and the rest (else byte
//                            data for 2, word data for 3).
//   readAsSmbus(bytes, n)    n = 0: quick read; 1: receive byte.
//   writeThenReadAsSmbus(out, 1, in, m)
//                            I2C block read of m = 1..32 bytes at out[0]
//                            (else byte data for 1, word data for 2).
//
// A program that wants no global state opens the device itself and keeps a
// transport beside its descriptor; the transport never closes it. TwoWire
// works through one, given its i2c_handle at each use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardrt {

// The I2C character device the runtime's bus master opens: "/dev/i2c-2"
// unless the library was built with another BOARDRT_I2C_DEVICE.
extern const char i2cDevicePath[];

// What one operation did: `asked` bytes offered or wanted, `moved` of them
// went or came, `error` the errno of a failure (0: none). A transfer that
// moved fewer bytes than asked without an error is a short one.
struct I2cResult {
    size_t asked = 0;
    size_t moved = 0;
    int error = 0;

    bool ok() const { return error == 0 && moved == asked; }
    bool failed() const { return error != 0; }
    bool isShort() const { return error == 0 && moved < asked; }
};

// The adapter's answer to I2C_FUNCS: its functionality bits, or the errno
// that refused the question (the bits are then 0).
struct I2cFunctionality {
    unsigned long bits = 0;
    int error = 0;

    bool has(unsigned long bit) const { return error == 0 && (bits & bit) == bit; }
    // I2C_FUNC_I2C: plain messages, which writeThenRead needs.
    bool plainMessages() const { return has(0x00000001UL); }
};

// The SMBus transfers of smbusWrite and smbusRead (their I2C_SMBUS sizes).
enum class SmbusForm : uint32_t { quick = 0, byte = 1, byteData = 2, wordData = 3, i2cBlock = 8 };

class I2cTransport {
public:
    // Works on `descriptor`, an open i2c-dev device (or nothing yet: -1).
    constexpr explicit I2cTransport(int descriptor = -1) noexcept : fd(descriptor) {}

    int descriptor() const { return fd; }
    // Works on `descriptor` from now on, a bus of its own: the adapter's
    // functionality is asked again when next wanted.
    void setDescriptor(int descriptor)
    {
        fd = descriptor;
        functionalityKnown = false;
    }

    // The operations, virtual so that a test or a program can put a
    // transport of its own under code written against this one. A result's
    // `asked` and `moved` are 0 for the two requests.
    virtual I2cResult setTenBit(bool on);
    virtual I2cResult setAddress(int address);
    virtual I2cResult write(const uint8_t* bytes, size_t count);
    virtual I2cResult read(uint8_t* bytes, size_t count);
    // `asked` is outCount + inCount; `moved` counts the bytes of the
    // messages the kernel reports done (all or none, on the usual drivers).
    // An address outside 0..1023 or a message longer than 65535 bytes is
    // refused (EINVAL) without a system call.
    virtual I2cResult writeThenRead(int address, const uint8_t* out, size_t outCount, uint8_t* in,
                                    size_t inCount);

    // `asked` and `moved` count the bytes after the command (0 for quick
    // and send byte). A count the form does not carry (byte data: 1, word
    // data: 2, receive byte: 1, I2C block: 1..32, else 0) is refused
    // (EINVAL) without a system call.
    virtual I2cResult smbusWrite(SmbusForm form, uint8_t command, const uint8_t* bytes,
                                 size_t count);
    virtual I2cResult smbusRead(SmbusForm form, uint8_t command, uint8_t* bytes, size_t count);

    I2cResult select(int address);

    // The plain transfers as SMBus ones (above): `asked` and `moved` count
    // every byte as the plain transfer's result would.
    I2cResult writeAsSmbus(const uint8_t* bytes, size_t count);
    I2cResult readAsSmbus(uint8_t* bytes, size_t count);
    I2cResult writeThenReadAsSmbus(const uint8_t* out, size_t outCount, uint8_t* in,
                                   size_t inCount);

    // The adapter's functionality, asked of the kernel once per transport
    // and descriptor (a refusal too is kept).
    I2cFunctionality functionality();
    // Whether functionality() has been asked on this descriptor (it then
    // makes no system call).
    bool functionalityAsked() const { return functionalityKnown; }

protected:
    // The question itself, behind functionality().
    virtual I2cFunctionality askFunctionality();

private:
    int fd;
    bool functionalityKnown = false;
    I2cFunctionality known;
};

}  // namespace boardrt
