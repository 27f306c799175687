// SPDX-License-Identifier: MIT
// The i2c-dev transfers of one descriptor: one system call each, its
// outcome handed back.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boardrt/I2cTransport.h>

namespace boardrt {

// Turns plain reads and writes, combined messages and SMBus requests on one i2c-dev descriptor
// into I2cResult values, with errno captured in the result instead of aborting. Plain and SMBus
// transfers go to the device last set through setAddress, so select or setAddress must come first;
// writeThenRead carries its own address. For adapters without plain messages, the AsSmbus methods
// look up the adapter's function bits and pick an SMBus form that puts the same bytes on the wire,
// or answer EOPNOTSUPP.
const char i2cDevicePath[] = BOARDRT_I2C_DEVICE;

namespace {

// The outcome of a request (ioctl) as a result.
I2cResult requestResult(int returned)
{
    I2cResult result;
    if (returned < 0) {
        // errno is taken right after the request, before another call can overwrite it.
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
        // Converted only once known not to be negative, since -1 as a size_t would be a huge
        // count. A short transfer is no error here: it shows as moved below asked.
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
    // No range check here; select makes one before calling.
    return requestResult(ioctl(fd, I2C_SLAVE, static_cast<long>(address)));
}

I2cResult I2cTransport::write(const uint8_t* bytes, size_t count)
{
    // The leading :: reaches the system call; without it the name would find this member function.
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
    // Checked before the casts below, which would otherwise silently cut a value to 16 bits: a
    // count of 65537 would become 1.
    if (address < 0 || address > 1023 || outCount > messageLimit || inCount > messageLimit) {
        result.error = EINVAL;
        return result;
    }
    // The address value alone decides the mode: 80 goes out as 7-bit, 300 with I2C_M_TEN. A 10-bit
    // device numbered 127 or lower can't be expressed.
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
    // Both messages go in one request, so a repeated start and no stop separates them, and no
    // other master can get in between.
    transfer.nmsgs = 2;
    const int done = ioctl(fd, I2C_RDWR, &transfer);
    if (done < 0) {
        result.error = errno;
    } else {
        // I2C_RDWR returns the number of messages done, not bytes. With 2 bytes out and 6 in, 2
        // gives 8 and 1 gives 2.
        result.moved = (done >= 1 ? outCount : 0) + (done >= 2 ? inCount : 0);
    }
    return result;
}

namespace {

// The bytes after the command a form carries.
bool carries(SmbusForm form, bool read, size_t count)
{
    switch (form) {
    case SmbusForm::quick:
        return count == 0;
    case SmbusForm::byte:
        // A byte write sends its single byte as the command, so nothing follows it; a byte read
        // brings one back.
        return count == (read ? 1u : 0u);
    case SmbusForm::byteData:
        return count == 1;
    case SmbusForm::wordData:
        return count == 2;
    case SmbusForm::i2cBlock:
        return count >= 1 && count <= I2C_SMBUS_BLOCK_MAX;
    }
    return false;
}

// One I2C_SMBUS request; `bytes` of `count` go out (a write) or come back.
I2cResult smbusRequest(int fd, bool read, SmbusForm form, uint8_t command, uint8_t* bytes,
                       size_t count)
{
    I2cResult result;
    result.asked = count;
    // Must precede the copies below: it keeps a block within data.block and a word at exactly two
    // bytes.
    if (!carries(form, read, count)) {
        result.error = EINVAL;
        return result;
    }
    i2c_smbus_data data = {};
    if (form == SmbusForm::i2cBlock) {
        // The first block byte is the length, needed for a read too, where it tells the kernel how
        // many bytes to fetch.
        data.block[0] = static_cast<uint8_t>(count);
        if (!read) {
            memcpy(data.block + 1, bytes, count);
        }
    } else if (!read && form == SmbusForm::wordData) {
        // Bytes 0x34, 0x12 become the word 0x1234, whatever the machine's own byte order.
        data.word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));  // low byte first
    } else if (!read && count == 1) {
        data.byte = bytes[0];
    }
    i2c_smbus_ioctl_data request = {};
    request.read_write = read ? I2C_SMBUS_READ : I2C_SMBUS_WRITE;
    request.command = command;
    request.size = static_cast<uint32_t>(form);
    // A quick transfer has no data; its read/write bit is all it conveys.
    request.data = form == SmbusForm::quick ? nullptr : &data;
    if (ioctl(fd, I2C_SMBUS, &request) < 0) {
        result.error = errno;
        return result;
    }
    if (read && form == SmbusForm::i2cBlock) {
        memcpy(bytes, data.block + 1, count);
    } else if (read && form == SmbusForm::wordData) {
        bytes[0] = static_cast<uint8_t>(data.word & 0xFF);
        bytes[1] = static_cast<uint8_t>(data.word >> 8);
    } else if (read && count == 1) {
        bytes[0] = data.byte;
    }
    result.moved = count;
    return result;
}

// I2C_FUNC_SMBUS_* bits of the forms.
constexpr unsigned long smbusQuick = 0x00010000UL;
constexpr unsigned long smbusReadByte = 0x00020000UL;
constexpr unsigned long smbusWriteByte = 0x00040000UL;
constexpr unsigned long smbusReadByteData = 0x00080000UL;
constexpr unsigned long smbusWriteByteData = 0x00100000UL;
constexpr unsigned long smbusReadWordData = 0x00200000UL;
constexpr unsigned long smbusWriteWordData = 0x00400000UL;
constexpr unsigned long smbusReadI2cBlock = 0x04000000UL;
constexpr unsigned long smbusWriteI2cBlock = 0x08000000UL;

// A result for `asked` bytes from one that counted `extra` fewer (the command).
I2cResult counted(I2cResult r, size_t extra)
{
    // The caller counts the command as a byte of its own: a 3-byte write sent as wordData comes
    // back as 2 asked and leaves here as 3. On failure moved gains nothing.
    r.asked += extra;
    if (!r.failed()) {
        r.moved += extra;
    }
    return r;
}

I2cResult noSuchTransfer(size_t asked)
{
    I2cResult r;
    r.asked = asked;
    // Callers test for this code to tell an unsupported transfer from a bus error.
    r.error = EOPNOTSUPP;
    return r;
}

}  // namespace

I2cResult I2cTransport::smbusWrite(SmbusForm form, uint8_t command, const uint8_t* bytes,
                                   size_t count)
{
    // The request only reads a write's bytes.
    return smbusRequest(fd, false, form, command, const_cast<uint8_t*>(bytes), count);
}

I2cResult I2cTransport::smbusRead(SmbusForm form, uint8_t command, uint8_t* bytes, size_t count)
{
    return smbusRequest(fd, true, form, command, bytes, count);
}

I2cResult I2cTransport::writeAsSmbus(const uint8_t* bytes, size_t count)
{
    const I2cFunctionality can = functionality();
    if (count == 0 && can.has(smbusQuick)) {
        return smbusWrite(SmbusForm::quick, 0, nullptr, 0);
    }
    if (count == 1 && can.has(smbusWriteByte)) {
        return counted(smbusWrite(SmbusForm::byte, bytes[0], nullptr, 0), 1);
    }
    // The first byte travels as the command, so 33 bytes fit a 32-byte block. Tried before
    // byteData and wordData, which serve 2 and 3 bytes only on adapters without block writes.
    if (count >= 2 && count <= I2C_SMBUS_BLOCK_MAX + 1u && can.has(smbusWriteI2cBlock)) {
        return counted(smbusWrite(SmbusForm::i2cBlock, bytes[0], bytes + 1, count - 1), 1);
    }
    if (count == 2 && can.has(smbusWriteByteData)) {
        return counted(smbusWrite(SmbusForm::byteData, bytes[0], bytes + 1, 1), 1);
    }
    if (count == 3 && can.has(smbusWriteWordData)) {
        return counted(smbusWrite(SmbusForm::wordData, bytes[0], bytes + 1, 2), 1);
    }
    return noSuchTransfer(count);
}

I2cResult I2cTransport::readAsSmbus(uint8_t* bytes, size_t count)
{
    const I2cFunctionality can = functionality();
    if (count == 0 && can.has(smbusQuick)) {
        return smbusRead(SmbusForm::quick, 0, nullptr, 0);
    }
    // Longer reads are refused because the SMBus forms for them first write a command byte, which
    // the caller didn't ask to send.
    if (count == 1 && can.has(smbusReadByte)) {
        return smbusRead(SmbusForm::byte, 0, bytes, 1);
    }
    return noSuchTransfer(count);
}

I2cResult I2cTransport::writeThenReadAsSmbus(const uint8_t* out, size_t outCount, uint8_t* in,
                                             size_t inCount)
{
    const I2cFunctionality can = functionality();
    // The command is the only byte these forms write before the repeated start, so any other
    // outCount has no equivalent.
    if (outCount == 1) {
        if (inCount >= 1 && inCount <= I2C_SMBUS_BLOCK_MAX && can.has(smbusReadI2cBlock)) {
            return counted(smbusRead(SmbusForm::i2cBlock, out[0], in, inCount), 1);
        }
        if (inCount == 1 && can.has(smbusReadByteData)) {
            return counted(smbusRead(SmbusForm::byteData, out[0], in, 1), 1);
        }
        if (inCount == 2 && can.has(smbusReadWordData)) {
            return counted(smbusRead(SmbusForm::wordData, out[0], in, 2), 1);
        }
    }
    return noSuchTransfer(outCount + inCount);
}

I2cResult I2cTransport::select(int address)
{
    if (address < 0 || address > 1023) {
        I2cResult refused;
        refused.error = EINVAL;
        return refused;
    }
    // The mode goes first because the kernel judges the address by it: 300 is refused while the
    // descriptor is still in 7-bit mode.
    I2cResult mode = setTenBit(address > 127);
    if (mode.failed()) {
        return mode;
    }
    return setAddress(address);
}

I2cFunctionality I2cTransport::functionality()
{
    // Asked once and then remembered, a failed answer included, so a refused question isn't
    // repeated on every transfer.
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
