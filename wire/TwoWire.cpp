// SPDX-License-Identifier: MIT
// I2C master over "/dev/i2c-2": one descriptor, one transmit queue and one
// receive buffer for the whole process.
#include <boardrt/TwoWire.h>

#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boardrt/BoardRuntime.h>

int32_t TwoWire::i2c_handle;
uint8_t TwoWire::rxBuffer[TwoWire::bufferSize];
uint8_t TwoWire::rxBufferIndex;
uint8_t TwoWire::rxBufferLength;
uint8_t TwoWire::txBuffer[TwoWire::bufferSize];
uint8_t TwoWire::txBufferIndex;
uint8_t TwoWire::txBufferLength;
uint8_t TwoWire::transmitting;

// The one bus master. It has no destructor, so nothing runs for it at exit.
TwoWire Wire;

namespace boardrt {
const char i2cDevicePath[] = BOARDRT_I2C_DEVICE;
}

TwoWire::TwoWire() = default;

void TwoWire::begin()
{
    rxBufferIndex = 0;
    rxBufferLength = 0;
    txBufferIndex = 0;
    txBufferLength = 0;
    if (i2c_handle != 0) {
        return;
    }
    int fd = open(boardrt::i2cDevicePath, O_RDWR);
    if (fd == 0) {
        // 0 is our mark for "not opened" (standard input was closed when
        // we started): move the device to the lowest free number above 0.
        int moved = fcntl(fd, F_DUPFD, 1);
        close(fd);
        fd = moved;
    }
    i2c_handle = fd;
    if (fd < 0) {
        abortWithError("can't open device");
    }
}

void TwoWire::begin(uint8_t) {}
void TwoWire::begin(int) {}

// Selection is repeated before every transfer: nothing remembers the
// device chosen last, and a descriptor keeps its mode between selections.
void TwoWire::selectDevice(int address)
{
    if (address <= 127) {
        if (ioctl(i2c_handle, I2C_TENBIT, 0L) < 0) {
            abortWithError("Set I2C 7-bits addres flag fail");
        }
    } else if (address <= 1023) {
        if (ioctl(i2c_handle, I2C_TENBIT, 1L) < 0) {
            abortWithError("Set I2C 10-bits addres flag fail");
        }
    }
    if (ioctl(i2c_handle, I2C_SLAVE, static_cast<long>(address)) < 0) {
        abortWithError("Set I2C slave addres fail");
    }
}

uint8_t TwoWire::receiveFrom(int address, int quantity)
{
    if (i2c_handle == 0) {
        return 0;
    }
    if (quantity > bufferSize) {
        quantity = bufferSize;
    }
    if (quantity < 0) {
        quantity = 0;  // nothing is ever read outside rxBuffer
    }
    selectDevice(address);
    ssize_t got = ::read(i2c_handle, rxBuffer, static_cast<size_t>(quantity));
    uint8_t count = got > 0 ? static_cast<uint8_t>(got) : 0;
    rxBufferIndex = 0;
    rxBufferLength = count;
    return count;
}

uint8_t TwoWire::receiveFrom(uint8_t address, uint8_t quantity)
{
    return receiveFrom(static_cast<int>(address), static_cast<int>(quantity));
}

void TwoWire::startTransmission(int address)
{
    if (i2c_handle == 0) {
        return;
    }
    transmitting = 1;
    txBufferIndex = 0;
    txBufferLength = 0;
    selectDevice(address);
}

void TwoWire::startTransmission(uint8_t address)
{
    startTransmission(static_cast<int>(address));
}

uint8_t TwoWire::finishTransmission()
{
    if (i2c_handle == 0) {
        return 0;
    }
    ssize_t sent = ::write(i2c_handle, txBuffer, txBufferLength);
    uint8_t status = 0;
    if (sent != static_cast<ssize_t>(txBufferLength)) {
        puts("i2c transaction failed\r");
        status = 4;
    }
    txBufferIndex = 0;
    txBufferLength = 0;
    transmitting = 0;
    return status;
}

size_t TwoWire::write(uint8_t byte)
{
    if (!transmitting) {
        return 1;  // outside a transmission the byte is discarded
    }
    if (txBufferLength >= bufferSize || txBufferIndex >= bufferSize) {
        recordWriteError(1);
        return 0;
    }
    txBuffer[txBufferIndex] = byte;
    ++txBufferIndex;
    txBufferLength = txBufferIndex;
    return 1;
}

size_t TwoWire::write(const uint8_t* bytes, size_t count)
{
    if (!transmitting) {
        return count;
    }
    for (size_t i = 0; i < count; ++i) {
        write(bytes[i]);  // through the dispatch; refusals show in writeError
    }
    return count;
}

int TwoWire::available()
{
    return rxBufferLength - rxBufferIndex;
}

int TwoWire::read()
{
    if (rxBufferIndex >= rxBufferLength) {
        return -1;
    }
    return rxBuffer[rxBufferIndex++];
}

int TwoWire::peek()
{
    return 0;
}

void TwoWire::flush() {}

void TwoWire::serviceIncoming(int32_t, int32_t) {}
void TwoWire::serviceOutgoing() {}
void TwoWire::setIncomingHandler(int32_t) {}
void TwoWire::setOutgoingHandler(int32_t) {}
