// I2C bus master over the Linux I2C character device "/dev/i2c-2".
//
// All state is class-wide: every TwoWire object shares one descriptor, one
// 32-byte transmit queue and one 32-byte receive buffer. The program's one
// object is `Wire`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Stream.h"

class TwoWire : public Stream {
public:
    static constexpr uint8_t bufferSize = 32;

    TwoWire();

    size_t write(uint8_t byte) override;                      // slot 0
    size_t write(const uint8_t* bytes, size_t count) override;  // slot 1
    using Print::write;
    int available() override;  // slot 2
    int read() override;       // slot 3
    int peek() override;       // slot 4: always 0
    void flush() override;     // slot 5: nothing

    // Empties queue and receive buffer; opens the device unless it is open.
    void begin();
    // Device role: not supported, no effect.
    void begin(uint8_t address);
    void begin(int address);

    // Sets the bus clock through "/dev/hwi2c"; 10000..400000 Hz.
    void setBusFrequency(uint32_t frequency);

    // Selects the device and reads up to 32 bytes; returns the count read.
    uint8_t receiveFrom(int address, int quantity);
    uint8_t receiveFrom(uint8_t address, uint8_t quantity);

    // Selects the device and starts an empty queue.
    void startTransmission(int address);
    void startTransmission(uint8_t address);
    // Writes the queue in one write: 0 sent, 4 failed.
    uint8_t finishTransmission();

    // Device role: not supported, no effect.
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
    static uint8_t transmitting;

private:
    static void selectDevice(int address);
};

extern TwoWire Wire;
