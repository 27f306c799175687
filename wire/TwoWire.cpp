// SPDX-License-Identifier: MIT
// I2C master over "/dev/i2c-2": one descriptor, one transmit queue and one
// receive buffer for the whole process, its transfers made through an
// I2cTransport given i2c_handle at each use.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <boardrt/BoardRuntime.h>
#include <boardrt/TwoWire.h>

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

namespace {

// The transport of every transfer: the built-in one (constant-initialised,
// nothing runs for it at start or exit) unless useTransport chose another.
boardrt::I2cTransport builtInTransport;
boardrt::I2cTransport* chosenTransport = nullptr;

// The device selected last, and on which descriptor (0: none known).
int32_t selectedOn;
int32_t selectedAddress;

// Bytes kept by finishTransmission(false): the descriptor they were kept on
// (0: none kept) and the device they are for, when it was known.
int32_t keptOn;
bool keptDeviceKnown;
int32_t keptAddress;

[[noreturn]] void abortWith(const char* words, int error)
{
    errno = error;
    abortWithError(words);
}

// True while bytes kept by finishTransmission(false) wait on the open bus;
// kept bytes whose descriptor is gone from i2c_handle are dropped.
bool keepingBytes()
{
    if (keptOn == 0) {
        return false;
    }
    if (keptOn == TwoWire::i2c_handle) {
        return true;
    }
    keptOn = 0;
    TwoWire::txBufferIndex = 0;
    TwoWire::txBufferLength = 0;
    return false;
}

// True when the adapter of the open bus said it has no plain messages: its
// transfers then go as the SMBus ones that carry the same bytes. Asks the
// adapter only when `ask` (a refusal of the question says nothing, and
// plain transfers are tried).
bool smbusOnly(boardrt::I2cTransport& transport, bool ask)
{
    if (!ask && !transport.functionalityAsked()) {
        return false;
    }
    const boardrt::I2cFunctionality can = transport.functionality();
    return can.error == 0 && !can.plainMessages();
}

// A write of the queue: plain, or as SMBus on an adapter without plain
// messages (found out from a refused write when not yet known).
boardrt::I2cResult sendQueue(boardrt::I2cTransport& transport)
{
    if (smbusOnly(transport, false)) {
        return transport.writeAsSmbus(TwoWire::txBuffer, TwoWire::txBufferLength);
    }
    boardrt::I2cResult sent = transport.write(TwoWire::txBuffer, TwoWire::txBufferLength);
    if (sent.error == EOPNOTSUPP && smbusOnly(transport, true)) {
        sent = transport.writeAsSmbus(TwoWire::txBuffer, TwoWire::txBufferLength);
    }
    return sent;
}

}  // namespace

TwoWire::TwoWire() = default;

void TwoWire::useTransport(boardrt::I2cTransport* transport)
{
    chosenTransport = transport;
}

boardrt::I2cTransport& TwoWire::bus()
{
    boardrt::I2cTransport& transport =
        chosenTransport != nullptr ? *chosenTransport : builtInTransport;
    if (transport.descriptor() != i2c_handle) {
        transport.setDescriptor(i2c_handle);
    }
    return transport;
}

void TwoWire::begin()
{
    if (keepingBytes()) {
        finishTransmission();
    }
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
    selectedOn = 0;
    bus().setDescriptor(fd);  // a new open: nothing known of it yet
}

void TwoWire::begin(uint8_t) {}
void TwoWire::begin(int) {}
void TwoWire::begin(unsigned int) {}
void TwoWire::begin(long) {}
void TwoWire::begin(unsigned long) {}

// Selection is repeated before every transfer, also of the device chosen
// last (which is remembered only to join kept bytes to a read); a
// descriptor keeps its mode between selections.
void TwoWire::selectDevice(int address)
{
    boardrt::I2cTransport& transport = bus();
    if (address <= 127) {
        const boardrt::I2cResult mode = transport.setTenBit(false);
        if (mode.failed()) {
            abortWith("Set I2C 7-bits addres flag fail", mode.error);
        }
    } else if (address <= 1023) {
        const boardrt::I2cResult mode = transport.setTenBit(true);
        if (mode.failed()) {
            abortWith("Set I2C 10-bits addres flag fail", mode.error);
        }
    }
    const boardrt::I2cResult selected = transport.setAddress(address);
    if (selected.failed()) {
        abortWith("Set I2C slave addres fail", selected.error);
    }
    selectedOn = i2c_handle;
    selectedAddress = address;
}

uint8_t TwoWire::receiveFrom(int address, int quantity)
{
    if (i2c_handle == 0) {
        keepingBytes();  // drops what was kept on another descriptor
        return 0;
    }
    if (quantity > bufferSize) {
        quantity = bufferSize;
    }
    if (quantity < 0) {
        quantity = 0;  // nothing is ever read outside rxBuffer
    }
    const size_t wanted = static_cast<size_t>(quantity);
    if (keepingBytes()) {
        const bool together = keptDeviceKnown && keptAddress == address;
        const bool plain = together && bus().functionality().plainMessages();
        if (plain || (together && smbusOnly(bus(), false))) {
            // One transfer with a repeated start: I2C_RDWR, or on an SMBus
            // adapter the transfer that carries the same bytes (the device
            // is the one selected last).
            const boardrt::I2cResult both =
                plain ? bus().writeThenRead(address, txBuffer, txBufferLength, rxBuffer, wanted)
                      : bus().writeThenReadAsSmbus(txBuffer, txBufferLength, rxBuffer, wanted);
            keptOn = 0;
            txBufferIndex = 0;
            txBufferLength = 0;
            uint8_t count = static_cast<uint8_t>(wanted);
            if (!both.ok()) {
                puts("i2c transaction failed\r");
                count = 0;
            }
            rxBufferIndex = 0;
            rxBufferLength = count;
            return count;
        }
        finishTransmission();  // on their own, then the read
    }
    selectDevice(address);
    boardrt::I2cTransport& transport = bus();
    boardrt::I2cResult got;
    if (smbusOnly(transport, false)) {
        got = transport.readAsSmbus(rxBuffer, wanted);
    } else {
        got = transport.read(rxBuffer, wanted);
        if (got.error == EOPNOTSUPP && smbusOnly(transport, true)) {
            got = transport.readAsSmbus(rxBuffer, wanted);
        }
    }
    if (got.error == EOPNOTSUPP && smbusOnly(transport, false)) {
        puts("i2c transaction failed\r");  // the adapter has no such read: never silently
    }
    uint8_t count = got.failed() ? 0 : static_cast<uint8_t>(got.moved);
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
    if (keepingBytes()) {
        finishTransmission();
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
        keepingBytes();
        return 0;
    }
    keptOn = 0;  // kept bytes are the queue: they go now
    const boardrt::I2cResult sent = sendQueue(bus());
    uint8_t status = transmissionSent;
    if (!sent.ok()) {
        puts("i2c transaction failed\r");
        status = transmissionFailed;
    }
    txBufferIndex = 0;
    txBufferLength = 0;
    transmitting = 0;
    return status;
}

uint8_t TwoWire::finishTransmission(bool sendStop)
{
    if (sendStop) {
        return finishTransmission();
    }
    if (i2c_handle == 0) {
        keepingBytes();
        return 0;
    }
    if (!keepingBytes()) {
        keptOn = i2c_handle;
        keptDeviceKnown = selectedOn == i2c_handle;
        keptAddress = selectedAddress;
    }
    transmitting = 0;
    return 0;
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
