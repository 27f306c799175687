// SPDX-License-Identifier: MIT
// The i2c-dev transfers of one descriptor: one system call each, its
// outcome handed back.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <boardrt/I2cTransport.h>

namespace boardrt {

const char i2cDevicePath[] = BOARDRT_I2C_DEVICE;

namespace {

// The outcome of a request (ioctl) as a result.
I2cResult requestResult(int returned)
{
    I2cResult result;
    if (returned < 0) {
        result.error = errno;
    }
    return result;
}

// The outcome of read() or write() of `asked` bytes as a result.
I2cResult transferResult(ssize_t returned, size_t asked)
{
    I2cResult result;
    result.asked = asked;
    if (returned < 0) {
        result.error = errno;
    } else {
        result.moved = static_cast<size_t>(returned);
    }
    return result;
}

constexpr size_t messageLimit = 0xFFFF;  // i2c_msg.len is 16 bits

}  // namespace

I2cResult I2cTransport::setTenBit(bool on)
{
    return requestResult(ioctl(fd, I2C_TENBIT, on ? 1L : 0L));
}

I2cResult I2cTransport::setAddress(int address)
{
    return requestResult(ioctl(fd, I2C_SLAVE, static_cast<long>(address)));
}

I2cResult I2cTransport::write(const uint8_t* bytes, size_t count)
{
    return transferResult(::write(fd, bytes, count), count);
}

I2cResult I2cTransport::read(uint8_t* bytes, size_t count)
{
    return transferResult(::read(fd, bytes, count), count);
}

I2cResult I2cTransport::writeThenRead(int address, const uint8_t* out, size_t outCount, uint8_t* in,
                                      size_t inCount)
{
    I2cResult result;
    result.asked = outCount + inCount;
    if (address < 0 || address > 1023 || outCount > messageLimit || inCount > messageLimit) {
        result.error = EINVAL;
        return result;
    }
    const uint16_t tenBit = address > 127 ? I2C_M_TEN : 0;
    i2c_msg messages[2] = {};
    messages[0].addr = static_cast<uint16_t>(address);
    messages[0].flags = tenBit;
    messages[0].len = static_cast<uint16_t>(outCount);
    messages[0].buf = const_cast<uint8_t*>(out);  // the kernel only reads a write message
    messages[1].addr = static_cast<uint16_t>(address);
    messages[1].flags = static_cast<uint16_t>(tenBit | I2C_M_RD);
    messages[1].len = static_cast<uint16_t>(inCount);
    messages[1].buf = in;
    i2c_rdwr_ioctl_data transfer = {};
    transfer.msgs = messages;
    transfer.nmsgs = 2;
    const int done = ioctl(fd, I2C_RDWR, &transfer);
    if (done < 0) {
        result.error = errno;
    } else {
        result.moved = (done >= 1 ? outCount : 0) + (done >= 2 ? inCount : 0);
    }
    return result;
}

I2cResult I2cTransport::select(int address)
{
    if (address < 0 || address > 1023) {
        I2cResult refused;
        refused.error = EINVAL;
        return refused;
    }
    I2cResult mode = setTenBit(address > 127);
    if (mode.failed()) {
        return mode;
    }
    return setAddress(address);
}

I2cFunctionality I2cTransport::functionality()
{
    if (!functionalityKnown) {
        known = askFunctionality();
        functionalityKnown = true;
    }
    return known;
}

I2cFunctionality I2cTransport::askFunctionality()
{
    I2cFunctionality answer;
    unsigned long bits = 0;
    if (ioctl(fd, I2C_FUNCS, &bits) < 0) {
        answer.error = errno;
    } else {
        answer.bits = bits;
    }
    return answer;
}

}  // namespace boardrt
