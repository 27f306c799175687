// SPDX-License-Identifier: MIT
// TwoWire: the I2C bus master over the Linux I2C character device
// "/dev/i2c-2", and its one object `Wire`.
//
// All state is class-wide: every TwoWire object shares one descriptor, one
// 32-byte transmit queue and one 32-byte receive buffer. A write transfer is
// startTransmission, up to 32 write() calls, then finishTransmission; a read
// transfer is receiveFrom, then available() and read(). Each
// finishTransmission and each receiveFrom is a transfer of its own, with its
// own start and stop on the bus: reading registers from a register number is
// two transactions (the number written, then the bytes read), not one with a
// repeated start. For a repeated start, end the transmission with
// finishTransmission(false) and read the same address next (below).
//
// Addresses are plain numbers: 0..127 (and, as signed values, any negative
// number) select 7-bit addressing, 128..1023 select 10-bit addressing, and
// above 1023 the addressing mode of the previous selection is kept. The
// kernel refuses addresses it cannot use (above 127 in 7-bit mode, above 1023
// at all), which ends the process like any refused selection.
//
// Bus traffic of each form (F is i2c_handle, A the address):
//   startTransmission(A)   ioctl(F, I2C_TENBIT, 0 or 1), ioctl(F, I2C_SLAVE,
//                          A): no bus traffic, the kernel learns the device.
//   finishTransmission()   write(F, queue): start, A, the queued bytes, stop.
//   receiveFrom(A, n)      the two ioctls, then read(F, n): start, A, n bytes
//                          read, stop.
//   finishTransmission(false), then receiveFrom(A, n) of the device selected
//   last: one ioctl(F, I2C_RDWR) with two messages: start, A, the queued
//   bytes, repeated start, A, n bytes read, one stop. No selection ioctls
//   (the messages carry the address; A stays selected). The first time, one
//   ioctl(F, I2C_FUNCS) before it: an adapter that will not say gets the two
//   transactions of finishTransmission() and receiveFrom(A, n) instead.
// On an adapter without plain I2C messages (I2C_FUNCS lacks I2C_FUNC_I2C:
// an SMBus controller) each transfer is the ioctl(F, I2C_SMBUS) that puts
// the same bytes on the bus (I2cTransport's writeAsSmbus and the like):
// one queued byte as a send byte, a register number and data as an I2C
// block write, the kept register number and the read as an I2C block read,
// one byte read as a receive byte. Until the adapter was asked, a write or
// read it refuses with EOPNOTSUPP asks it, then goes again so. Where no
// SMBus transfer carries the bytes (a read of 2..32 bytes on its own, a
// kept write of 2 bytes and a read), nothing is sent and the transfer fails
// with "i2c transaction failed\r" as below, the read included.
// setBusFrequency goes to "/dev/hwi2c", never to F.
//
// Failures: a device that cannot be opened or selected ends the process
// through abortWithError (the words below, ": ", the system's error text on
// standard error, then SIGABRT). A write transfer that fails or is short
// prints "i2c transaction failed\r" and a line feed on standard output and
// returns 4. A read that fails returns 0, silently (but for one no SMBus
// transfer carries, on an SMBus adapter, which prints the line); a
// combined transfer that fails prints the write's line and returns 0.
//
// Every transfer goes through a boardrt::I2cTransport given i2c_handle at
// each use, so the descriptor in i2c_handle is always the one used.
//
// Compatibility: kept on purpose because programs and scripts written
// against this interface rely on them: the message spellings, "addres"
// included, and the "\r" before the line feed; the order of the six virtual
// slots; the class-wide public state under its names (i2c_handle, rxBuffer,
// ...), readable and writable by anyone; 0 in i2c_handle meaning "not
// opened"; write() outside a transmission reporting success; peek()
// returning 0; the no-effect device-role entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <boardrt/I2cTransport.h>
#include <boardrt/Stream.h>

class TwoWire : public Stream {
public:
    static constexpr uint8_t bufferSize = 32;
    // What finishTransmission returns: all sent, or the write failed or was short.
    static constexpr uint8_t transmissionSent = 0;
    static constexpr uint8_t transmissionFailed = 4;

    // Runs the Stream and Print constructors; opens nothing, and touches no
    // class-wide state. No destructor runs for Wire at exit.
    TwoWire();

    // Slot 0. Queues one byte for the next finishTransmission; returns 1.
    // Outside a transmission the byte is dropped and 1 returned. With 32
    // bytes queued it returns 0, stores nothing and sets writeError to 1
    // (which stays 1). No bus traffic.
    size_t write(uint8_t byte) override;
    // Slot 1. Offers each byte to slot 0 in turn (an override is honoured)
    // and returns `count`, also when some were refused. No bus traffic.
    size_t write(const uint8_t* bytes, size_t count) override;
    using Print::write;
    // Slot 2. Received bytes not yet read.
    int available() override;
    // Slot 3. The next received byte (0..255), or -1 when none is left.
    int read() override;
    // Slot 4. Always 0, whatever is waiting; changes nothing.
    int peek() override;
    // Slot 5. Does nothing: queued bytes leave only by finishTransmission.
    void flush() override;

    // Empties the queue and the receive buffer (`transmitting` keeps its
    // value) and, unless it is open, opens "/dev/i2c-2" read-write. No bus
    // traffic, but for bytes kept by finishTransmission(false), which are
    // sent first as finishTransmission() sends them. Fails: "can't open
    // device" (abortWithError).
    void begin();
    // Device role: not supported; no effect, no system call.
    void begin(uint8_t address);
    void begin(int address);
    void begin(unsigned int address);
    void begin(long address);
    void begin(unsigned long address);

    // Sets the bus clock through the board's "/dev/hwi2c" (opened and
    // closed on every call, whether or not begin() ran). A rate outside
    // 10000..400000 Hz prints "invalid bus freq, range[10000,400000]\r" and
    // a line feed on standard output and opens nothing. It makes no I2C
    // transfer: bytes kept by finishTransmission(false) stay kept and go at
    // the new rate. Fails: "can't open device", "change I2C bus freq fail"
    // (abortWithError).
    void setBusFrequency(uint32_t frequency);

    // Selects `address` (see above), then one read transfer of `quantity`
    // bytes (at most 32; a negative quantity reads 0 bytes) into the
    // receive buffer. Returns the count received: 0 when the read failed or
    // before begin() (which makes no system call). A quantity of 0 still
    // selects the device and reads zero bytes. Fails: selection refused
    // (abortWithError, see startTransmission).
    //
    // After finishTransmission(false): for the device selected last, the
    // kept bytes and the read are one combined transfer (see above); its
    // failure prints "i2c transaction failed\r" and a line feed and returns
    // 0. For any other address the kept bytes are sent on their own first,
    // as finishTransmission() sends them, then the read as above.
    uint8_t receiveFrom(int address, int quantity);
    // The same, with both values widened without sign (128..255 are 10-bit).
    uint8_t receiveFrom(uint8_t address, uint8_t quantity);
    // Any other pair of integer types (0x48u, 2L, a uint8_t address and an
    // int count, ...): receiveFrom(int, int) of the two values, a long cut
    // to 32 bits as on the board.
    template <
        typename Address, typename Quantity,
        typename = std::enable_if_t<std::is_integral_v<Address> && std::is_integral_v<Quantity>>>
    uint8_t receiveFrom(Address address, Quantity quantity)
    {
        return receiveFrom(static_cast<int>(address), static_cast<int>(quantity));
    }

    // Selects `address` and starts an empty queue (bytes queued and not
    // sent are dropped; bytes kept by finishTransmission(false) are sent
    // first, as finishTransmission() sends them). No bus traffic: the
    // ioctls only tell the kernel the address of the next transfers.
    // Before begin() it does nothing.
    // Fails: "Set I2C 7-bits addres flag fail", "Set I2C 10-bits addres flag
    // fail", "Set I2C slave addres fail" (abortWithError).
    void startTransmission(int address);
    // The same, with the address widened without sign.
    void startTransmission(uint8_t address);
    // startTransmission(int) of the value (a long cut to 32 bits, as on the
    // board), so that 0x48u and 0x48L select as 0x48 does.
    void startTransmission(unsigned int address) { startTransmission(static_cast<int>(address)); }
    void startTransmission(long address) { startTransmission(static_cast<int>(address)); }
    void startTransmission(unsigned long address) { startTransmission(static_cast<int>(address)); }
    // One write transfer of the queued bytes (also of none) to the device
    // selected last, by startTransmission or receiveFrom. Returns 0 when
    // all went, 4 when the write failed or was short (with "i2c transaction
    // failed\r" on standard output). The queue is empty afterwards either
    // way. Before begin() it returns 0 and makes no system call. After
    // finishTransmission(false) it sends the kept bytes this way.
    uint8_t finishTransmission();
    // With `sendStop` true, finishTransmission(). With false, the bus is not
    // released: the queued bytes are kept (in txBuffer, txBufferLength
    // counting them; `transmitting` becomes 0) for a receiveFrom of the
    // device selected last, which sends them and reads in one combined
    // transfer with a repeated start. Returns 0; no system call. Any other
    // transfer (startTransmission, receiveFrom of another address,
    // finishTransmission(), begin()) first sends the kept bytes on their own
    // as finishTransmission() does, with its line on failure;
    // finishTransmission(false) again keeps them still. write(), read(),
    // available(), peek(), flush() and setBusFrequency leave them. Kept
    // bytes are dropped when i2c_handle no longer holds the descriptor they
    // were kept on (0 included).
    uint8_t finishTransmission(bool sendStop);

    // Puts `transport` under every later transfer (nullptr: the built-in
    // one over i2c_handle); it is given i2c_handle before each use. Opening
    // and the bus clock stay Wire's own. For tests and for buses of another
    // kind.
    static void useTransport(boardrt::I2cTransport* transport);

    // Device role: not supported; no effect, no system call.
    static void serviceIncoming(int32_t count, int32_t data);
    static void serviceOutgoing();
    void setIncomingHandler(int32_t handler);
    void setOutgoingHandler(int32_t handler);

    static int32_t i2c_handle;  // 0: not opened
    static uint8_t rxBuffer[bufferSize];
    static uint8_t rxBufferIndex;
    static uint8_t rxBufferLength;
    static uint8_t txBuffer[bufferSize];
    static uint8_t txBufferIndex;
    static uint8_t txBufferLength;
    static uint8_t transmitting;  // 1 from startTransmission to finishTransmission

private:
    static void selectDevice(int address);
    static boardrt::I2cTransport& bus();
};

// The one bus master of the program.
extern TwoWire Wire;

// boardrt::i2cDevicePath (I2cTransport.h) is the device begin() opens.
