// SPDX-License-Identifier: MIT
// The simulated I2C bus: transfers, and the i2c-dev requests answered as
// Linux 6.1 answers them.
#include "I2cBus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UserMemory.h"

namespace boardrt::sim {

namespace {

// Argument structures of I2C_RDWR and I2C_SMBUS, laid out as the kernel's
// user-space interface lays them out.
struct RdwrMessage {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint8_t* buf;
};
struct RdwrArgument {
    RdwrMessage* msgs;
    uint32_t nmsgs;
};
union SmbusData {
    uint8_t byte;
    uint16_t word;
    uint8_t block[smbusBlockMax + 2];  // block[0] is the count
};
struct SmbusArgument {
    uint8_t read_write;
    uint8_t command;
    uint32_t size;
    SmbusData* data;
};

enum SmbusSize : uint32_t {
    smbusQuick = 0,
    smbusByte = 1,
    smbusByteData = 2,
    smbusWordData = 3,
    smbusProcCall = 4,
    smbusBlockData = 5,
    smbusI2cBlockBroken = 6,
    smbusBlockProcCall = 7,
    smbusI2cBlockData = 8,
};
constexpr uint8_t smbusRead = 1;
constexpr uint8_t smbusWrite = 0;

const char* const smbusSizeNames[] = {"quick",      "byte",       "byte-data",
                                      "word-data",  "proc-call",  "block-data",
                                      "i2c-block6", "block-proc", "i2c-block"};

// The functionality bit an SMBus adapter needs for a transfer of `size` in
// `direction` (I2C_FUNC_SMBUS_*).
unsigned long smbusBit(uint32_t size, uint8_t direction)
{
    const bool read = direction == smbusRead;
    switch (size) {
    case smbusQuick:
        return 0x00010000;
    case smbusByte:
        return read ? 0x00020000 : 0x00040000;
    case smbusByteData:
        return read ? 0x00080000 : 0x00100000;
    case smbusWordData:
        return read ? 0x00200000 : 0x00400000;
    case smbusProcCall:
        return 0x00800000;
    case smbusBlockData:
        return read ? 0x01000000 : 0x02000000;
    case smbusBlockProcCall:
        return 0x00008000;
    default:  // the I2C block sizes
        return read ? 0x04000000 : 0x08000000;
    }
}

// CRC-8 with polynomial x^8 + x^2 + x + 1, the SMBus packet error code.
uint8_t crc8(uint8_t crc, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

uint8_t addressByte(const I2cMessage& m)
{
    return static_cast<uint8_t>((m.address << 1) | ((m.flags & messageRead) != 0 ? 1 : 0));
}

// The PEC over a whole message, its address byte first.
uint8_t messagePec(uint8_t crc, const I2cMessage& m, size_t length)
{
    uint8_t address = addressByte(m);
    crc = crc8(crc, &address, 1);
    return crc8(crc, m.data, length);
}

void appendHex(std::string& out, const uint8_t* bytes, size_t count)
{
    char piece[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(piece, sizeof piece, " %02x", bytes[i]);
        out += piece;
    }
}

int busNumberOf(const std::string& path)
{
    size_t dash = path.find_last_of('-');
    if (dash == std::string::npos || dash + 1 >= path.size() ||
        path.find_first_not_of("0123456789", dash + 1) != std::string::npos) {
        return -1;
    }
    return atoi(path.c_str() + dash + 1);
}

}  // namespace

std::string describeMessages(const I2cMessage* messages, size_t count, long result)
{
    std::string out;
    char head[24];
    for (size_t i = 0; i < count; ++i) {
        const I2cMessage& m = messages[i];
        const bool read = (m.flags & messageRead) != 0;
        snprintf(head, sizeof head, "%s%s%s@0x%x", i == 0 ? "" : ", ", read ? "r" : "w",
                 (m.flags & messageTenBit) != 0 ? "10" : "", m.address);
        out += head;
        const bool done = result >= 0;
        if (read) {
            out += " " + std::to_string(m.length);
            if (done) {
                out += ":";
                appendHex(out, m.data, m.length);
            }
        } else {
            appendHex(out, m.data, m.length);
        }
    }
    return out;
}

I2cBus::I2cBus(std::string path)
    : noAckError(ENXIO),
      functionality(i2cAdapterFunctionality),
      path_(std::move(path)),
      number_(busNumberOf(path_)),
      scratch_(new uint8_t[maxMessages * maxTransferBytes])
{
}

void I2cBus::setAdapter(AdapterKind kind, unsigned long mask)
{
    adapter = kind;
    functionality =
        kind == AdapterKind::i2c ? i2cAdapterFunctionality : smbusAdapterFunctionality & mask;
}

bool I2cBus::attach(int address, std::string model, std::unique_ptr<I2cDevice> device,
                    DeviceFaults faults)
{
    if (slotAt(address) != nullptr) {
        return false;
    }
    Slot slot;
    slot.address = address;
    slot.model = std::move(model);
    slot.device = std::move(device);
    slot.faults = faults;
    slots_.push_back(std::move(slot));
    return true;
}

I2cBus::Slot* I2cBus::slotAt(int address)
{
    for (Slot& slot : slots_) {
        if (slot.address == address) {
            return &slot;
        }
    }
    return nullptr;
}

uint64_t I2cBus::wireMicros(size_t bits) const
{
    const uint32_t hz = frequency == 0 ? 100000 : frequency;
    return (static_cast<uint64_t>(bits) * 1000000u + hz - 1) / hz;
}

long I2cBus::transfer(I2cMessage* messages, size_t count, uint64_t& now)
{
    if (count > maxMessages) {
        return -EINVAL;
    }
    return run(messages, count, now, nullptr, nullptr);
}

long I2cBus::run(I2cMessage* messages, size_t count, uint64_t& now, Fault* descriptorFault,
                 Fault* descriptorShort)
{
    const bool descriptorCall = descriptorFault != nullptr;
    // The chips that acknowledged, in order: they see the stop. Each came
    // in with a message of its own, so there are at most `count`.
    Slot* addressed[maxMessages];
    size_t addressedCount = 0;
    long result = static_cast<long>(count);
    size_t bits = 1;  // the stop
    // The chip the data phase talks to (none: nobody acknowledged, the
    // bytes go nowhere) and whether it was addressed to send.
    Slot* current = nullptr;
    bool chipSends = false;
    for (size_t i = 0; i < count; ++i) {
        I2cMessage& m = messages[i];
        const bool read = (m.flags & messageRead) != 0;
        const bool ignoreNak = (m.flags & messageIgnoreNak) != 0;
        // Without a start the message's bytes go on to the chip the last
        // address reached, in the direction it was addressed in (the first
        // message always has its start and address).
        if (i == 0 || (m.flags & messageNoStart) == 0) {
            if (i > 0 && (messages[i - 1].flags & messageStop) != 0) {
                // A stop where a repeated start would be: the chips so far
                // see it, the next start begins afresh.
                bits += 1;
                for (size_t k = 0; k < addressedCount; ++k) {
                    addressed[k]->device->stop(now);
                }
                addressedCount = 0;
            }
            bits += 1 + 9;  // start (or repeated start) and the address byte
            // The address as the wire carries it: a 7-bit one is cut to the
            // seven bits the address byte holds, as the bit-banged bus does.
            m.address =
                static_cast<uint16_t>(m.address & ((m.flags & messageTenBit) != 0 ? 0x3FF : 0x7F));
            const bool addressRead = read != ((m.flags & messageReverseAddress) != 0);
            Slot* slot = (m.flags & messageTenBit) != 0 ? nullptr : slotAt(m.address);
            const bool known = std::find(addressed, addressed + addressedCount, slot) !=
                               addressed + addressedCount;
            // A chip that stops acknowledging does so from a transfer's
            // first message to it.
            if (slot != nullptr && !known && slot->faults.noAck.armed() &&
                slot->faults.noAck.fire()) {
                slot = nullptr;
            }
            for (size_t k = 0; k < addressedCount; ++k) {
                if (addressed[k] != slot) {
                    addressed[k]->device->startForOther(now);
                }
            }
            current = nullptr;
            if (slot == nullptr || !slot->device->start(addressRead, now)) {
                if (!ignoreNak) {
                    result = -noAckError;
                    if (onMessage) {
                        // On the wire all the same: the address byte, no data.
                        I2cMessage attempted = m;
                        attempted.length = 0;
                        onMessage(*this, attempted);
                    }
                    break;
                }
            } else {
                if (!known) {
                    addressed[addressedCount++] = slot;
                }
                current = slot;
                chipSends = addressRead;
            }
        }
        // Clock periods of a byte: eight bits and the acknowledge, which a
        // read without acknowledges leaves out.
        const size_t byteBits = read && (m.flags & messageNoReadAck) != 0 ? 8 : 9;

        if (current == nullptr || chipSends != read) {
            // Nobody drives the data line: a read gets 0xff bytes (a count
            // of 0xff is too long), a write's first byte is not acknowledged.
            if (read) {
                const bool countLed = (m.flags & messageRecvLen) != 0;
                const size_t length = countLed ? 1 : m.length;
                std::fill(m.data, m.data + length, 0xFF);
                bits += byteBits * length;
                if (countLed) {
                    m.length = 1;
                    result = -EPROTO;
                }
            } else if (ignoreNak) {
                bits += 9u * m.length;
            } else if (m.length > 0) {
                bits += 9;
                result = -EIO;
            }
            if (onMessage) {
                onMessage(*this, m);
            }
            if (result < 0) {
                break;
            }
            continue;
        }
        Slot* slot = current;

        // Faults fire once the chip has acknowledged: the descriptor's, then
        // the chip's own. On read() and write() a short one moves fewer
        // bytes; in a combined transfer it fails the transfer.
        DeviceFaults& faults = slot->faults;
        Fault& fail = read ? faults.readFail : faults.writeFail;
        Fault& cut = read ? faults.shortRead : faults.shortWrite;
        size_t limit = m.length;
        bool cutShort = false;
        if (descriptorFault != nullptr && descriptorFault->armed() && descriptorFault->fire()) {
            if (descriptorFault->error != 0) {
                result = -descriptorFault->error;
                break;
            }
            limit = std::min(limit, descriptorFault->limit);
            cutShort = true;
        } else if (descriptorShort != nullptr && descriptorShort->armed() &&
                   descriptorShort->fire()) {
            limit = std::min(limit, descriptorShort->limit);
            cutShort = true;
        } else if (fail.armed() && fail.fire()) {
            result = -fail.error;
            break;
        } else if (cut.armed() && cut.fire()) {
            limit = std::min(limit, cut.limit);
            cutShort = true;
        }

        if (read && (m.flags & messageRecvLen) != 0) {
            // The first byte says how many follow; `length` was the bytes
            // to read beyond them (1 for the count, 2 with a PEC).
            const size_t extra = m.length;
            slot->device->read(m.data, 1, now);
            if (m.data[0] == 0 || m.data[0] > smbusBlockMax) {
                m.length = 1;
                bits += byteBits;
                result = -EPROTO;
                break;
            }
            slot->device->read(m.data + 1, m.data[0] + extra - 1, now);
            m.length = static_cast<uint16_t>(m.data[0] + extra);
            bits += byteBits * m.length;
        } else if (read) {
            slot->device->read(m.data, limit, now);
            bits += byteBits * limit;
            if (limit < m.length) {
                if (descriptorCall) {
                    m.length = static_cast<uint16_t>(limit);
                } else {
                    std::fill(m.data + limit, m.data + m.length, 0);
                    result = -EIO;  // the chip stopped answering within the message
                }
            }
        } else {
            size_t taken = slot->device->write(m.data, limit, now);
            if (ignoreNak && !cutShort) {
                bits += 9u * m.length;  // a NAK of the data does not stop the bytes
            } else {
                bits += 9u * (taken < limit ? taken + 1 : limit);
                if (taken < limit || (cutShort && !descriptorCall)) {
                    result = -EIO;  // data not acknowledged
                } else if (limit < m.length) {
                    m.length = static_cast<uint16_t>(limit);
                }
            }
        }
        if (onMessage) {
            onMessage(*this, m);
        }
        if (result < 0) {
            break;
        }
    }
    now += wireMicros(bits);
    for (size_t k = 0; k < addressedCount; ++k) {
        addressed[k]->device->stop(now);
    }
    return result;
}

long I2cBus::read(I2cClient& client, uint8_t* out, size_t count, uint64_t& now)
{
    if (adapter == AdapterKind::smbus) {
        return -EOPNOTSUPP;  // no plain messages; nothing is copied out
    }
    I2cMessage m;
    m.address = static_cast<uint16_t>(client.address < 0 ? 0 : client.address);
    m.flags = static_cast<uint16_t>(messageRead | (client.tenBit ? messageTenBit : 0));
    m.length = static_cast<uint16_t>(std::min(count, maxTransferBytes));
    m.data = scratch(0);
    long result = run(&m, 1, now, &readFault, &shortRead);
    if (result < 0) {
        return result;
    }
    // As the kernel's read: the chip is read first, the copy out fails after.
    if (!inUserMemory(out, m.length)) {
        return -EFAULT;
    }
    if (m.length > 0) {
        memcpy(out, m.data, m.length);
    }
    return static_cast<long>(m.length);
}

long I2cBus::write(I2cClient& client, const uint8_t* bytes, size_t count, uint64_t& now)
{
    count = std::min(count, maxTransferBytes);
    if (!inUserMemory(bytes, count)) {
        return -EFAULT;
    }
    if (adapter == AdapterKind::smbus) {
        return -EOPNOTSUPP;  // the bytes were copied in, then the adapter refuses
    }
    // The chip gets the bus's copy: it may not write into the program's bytes.
    uint8_t* copy = scratch(0);
    if (count > 0) {
        memcpy(copy, bytes, count);
    }
    I2cMessage m;
    m.address = static_cast<uint16_t>(client.address < 0 ? 0 : client.address);
    m.flags = client.tenBit ? messageTenBit : 0;
    m.length = static_cast<uint16_t>(count);
    m.data = copy;
    long result = run(&m, 1, now, &writeFault, &shortWrite);
    return result < 0 ? result : static_cast<long>(m.length);
}

long I2cBus::ioctl(I2cClient& client, unsigned long request, unsigned long arg, uint64_t& now,
                   std::string* note)
{
    switch (request) {
    case requestSlave:
    case requestSlaveForce: {
        if ((!client.tenBit && arg > 0x7F) || arg > 0x3FF) {
            return -EINVAL;
        }
        Slot* slot = slotAt(static_cast<int>(arg));
        if (request == requestSlave && slot != nullptr && slot->faults.busy) {
            return -EBUSY;
        }
        client.address = static_cast<int>(arg);
        return 0;
    }
    case requestTenBit:
        client.tenBit = arg != 0;
        return 0;
    case requestPec:
        client.pec = arg != 0;
        return 0;
    case requestRetries:
        if (arg > INT_MAX) {
            return -EINVAL;  // as I2C_TIMEOUT
        }
        client.retries = arg;
        return 0;
    case requestTimeout:
        if (arg > INT_MAX) {
            return -EINVAL;
        }
        client.timeout = arg;
        return 0;
    case requestFuncs: {
        // The program's unsigned long need not be aligned.
        void* out = reinterpret_cast<void*>(arg);
        if (!inUserMemory(out, sizeof functionality)) {
            return -EFAULT;
        }
        memcpy(out, &functionality, sizeof functionality);
        return 0;
    }
    case requestReadWrite:
        return readWrite(arg, now, note);
    case requestSmbus:
        return smbus(client, arg, now, note);
    default:
        return -ENOTTY;
    }
}

long I2cBus::readWrite(unsigned long arg, uint64_t& now, std::string* note)
{
    const void* where = reinterpret_cast<const void*>(arg);
    RdwrArgument request;
    if (!inUserMemory(where, sizeof request)) {
        return -EFAULT;
    }
    memcpy(&request, where, sizeof request);
    if (note != nullptr) {
        *note = std::to_string(request.nmsgs);
    }
    if (request.msgs == nullptr || request.nmsgs == 0 || request.nmsgs > maxMessages) {
        return -EINVAL;
    }
    const size_t count = request.nmsgs;
    RdwrMessage given[maxMessages];
    if (!inUserMemory(request.msgs, count * sizeof(RdwrMessage))) {
        return -EFAULT;
    }
    memcpy(given, request.msgs, count * sizeof(RdwrMessage));

    // Each message in turn, as the kernel takes them: its length, its
    // buffer copied in (a read's too), then the count-led read's rules.
    I2cMessage messages[maxMessages];
    for (size_t i = 0; i < count; ++i) {
        const RdwrMessage& m = given[i];
        if (m.len > maxTransferBytes) {
            return -EINVAL;
        }
        if (!inUserMemory(m.buf, m.len)) {
            return -EFAULT;
        }
        uint8_t* data = scratch(i);
        if (m.len > 0) {
            memcpy(data, m.buf, m.len);
        }
        const bool countLed = (m.flags & messageRecvLen) != 0;
        if (countLed && ((m.flags & messageRead) == 0 || m.len == 0 || data[0] < 1 ||
                         m.len < data[0] + smbusBlockMax)) {
            return -EINVAL;
        }
        messages[i].address = m.addr;
        messages[i].flags = m.flags;
        // A count-led read: buf[0] says how many bytes come beyond the count.
        messages[i].length = countLed ? data[0] : m.len;
        messages[i].data = data;
    }
    if (adapter == AdapterKind::smbus) {
        return -EOPNOTSUPP;  // checked and copied in, then refused: no plain messages
    }
    long result = run(messages, count, now, nullptr, nullptr);
    // Only a transfer that succeeded hands back what was read (the program's
    // message lengths stay as given, a count-led one's too).
    if (result >= 0) {
        for (size_t i = 0; i < count; ++i) {
            if ((messages[i].flags & messageRead) != 0 && messages[i].length > 0) {
                memcpy(given[i].buf, messages[i].data, messages[i].length);
            }
        }
    }
    if (note != nullptr) {
        *note += " [" + describeMessages(messages, count, result) + "]";
    }
    return result;
}

// SMBus transfers as plain I2C messages, the kernel's emulation: a command
// byte written, then (for reads) a repeated start and the bytes read.
long I2cBus::smbus(I2cClient& client, unsigned long arg, uint64_t& now, std::string* note)
{
    const void* where = reinterpret_cast<const void*>(arg);
    SmbusArgument request;
    if (!inUserMemory(where, sizeof request)) {
        return -EFAULT;
    }
    memcpy(&request, where, sizeof request);
    uint32_t size = request.size;
    const uint8_t direction = request.read_write;
    if (size > smbusI2cBlockData) {
        return -EINVAL;
    }
    if (direction != smbusRead && direction != smbusWrite) {
        return -EINVAL;
    }
    if (note != nullptr) {
        char head[48];
        snprintf(head, sizeof head, "%s %s 0x%02x", direction == smbusRead ? "read" : "write",
                 smbusSizeNames[size], request.command);
        *note = head;
    }
    const bool noData = size == smbusQuick || (size == smbusByte && direction == smbusWrite);
    if (!noData && request.data == nullptr) {
        return -EINVAL;
    }
    const bool smbusAdapter = adapter == AdapterKind::smbus;
    // The part of the union the size uses, copied in where the kernel
    // copies it in (a write, a process call, an I2C block read's length)
    // and out after a transfer that succeeded.
    const size_t bytes = (size == smbusByte || size == smbusByteData)       ? 1
                         : (size == smbusWordData || size == smbusProcCall) ? 2
                                                                            : sizeof(SmbusData);
    SmbusData data{};
    if (!noData) {
        if (size == smbusProcCall || size == smbusBlockProcCall || size == smbusI2cBlockData ||
            direction == smbusWrite) {
            if (!inUserMemory(request.data, bytes)) {
                return -EFAULT;
            }
            memcpy(&data, request.data, bytes);
        }
        if (size == smbusI2cBlockBroken) {
            size = smbusI2cBlockData;
            if (direction == smbusRead) {
                data.block[0] = smbusBlockMax;
            }
        }
    }
    // Every block form carries 1..32 bytes: the count the caller gives (a
    // write's, an I2C block read's) is checked before the adapter is asked
    // (measured: a block process call of 0 or 33 bytes is EINVAL even on an
    // adapter without block process calls).
    const bool givenCount = size == smbusBlockProcCall || size == smbusI2cBlockData ||
                            (size == smbusBlockData && direction == smbusWrite);
    if (givenCount && (data.block[0] == 0 || data.block[0] > smbusBlockMax)) {
        return -EINVAL;
    }
    // An SMBus controller does the transfers it has, and refuses the rest.
    if (smbusAdapter && (functionality & smbusBit(size, direction)) == 0) {
        return -EOPNOTSUPP;
    }

    const uint16_t address = static_cast<uint16_t>(client.address < 0 ? 0 : client.address);
    const uint16_t tenBit = client.tenBit ? messageTenBit : 0;
    uint8_t out[smbusBlockMax + 3] = {request.command};
    uint8_t in[smbusBlockMax + 2] = {};
    I2cMessage m[2];
    m[0] = {address, tenBit, 1, out};
    m[1] = {address, static_cast<uint16_t>(tenBit | messageRead), 0, in};
    size_t count = direction == smbusRead ? 2 : 1;
    bool readFirst = false;  // a byte read: the one message is a read into `out`

    switch (size) {
    case smbusQuick:
        m[0].length = 0;
        m[0].flags = static_cast<uint16_t>(tenBit | (direction == smbusRead ? messageRead : 0));
        count = 1;
        break;
    case smbusByte:
        if (direction == smbusRead) {
            m[0].flags = static_cast<uint16_t>(tenBit | messageRead);
            count = 1;
            readFirst = true;
        }
        break;
    case smbusByteData:
        if (direction == smbusRead) {
            m[1].length = 1;
        } else {
            m[0].length = 2;
            out[1] = data.byte;
        }
        break;
    case smbusWordData:
        if (direction == smbusRead) {
            m[1].length = 2;
        } else {
            m[0].length = 3;
            out[1] = static_cast<uint8_t>(data.word & 0xFF);
            out[2] = static_cast<uint8_t>(data.word >> 8);
        }
        break;
    case smbusProcCall:
        count = 2;
        m[0].length = 3;
        out[1] = static_cast<uint8_t>(data.word & 0xFF);
        out[2] = static_cast<uint8_t>(data.word >> 8);
        m[1].length = 2;
        break;
    case smbusBlockData:
        if (direction == smbusRead) {
            m[1].flags = static_cast<uint16_t>(m[1].flags | messageRecvLen);
            m[1].length = 1;
        } else {
            m[0].length = static_cast<uint16_t>(data.block[0] + 2);
            memcpy(out + 1, data.block, data.block[0] + 1u);
        }
        break;
    case smbusBlockProcCall:
        count = 2;
        m[0].length = static_cast<uint16_t>(data.block[0] + 2);
        memcpy(out + 1, data.block, data.block[0] + 1u);
        m[1].flags = static_cast<uint16_t>(m[1].flags | messageRecvLen);
        m[1].length = 1;
        break;
    case smbusI2cBlockData:
        if (direction == smbusRead) {
            m[1].length = data.block[0];
        } else {
            m[0].length = static_cast<uint16_t>(data.block[0] + 1);
            memcpy(out + 1, data.block + 1, data.block[0]);
        }
        break;
    default:
        return -EINVAL;
    }

    // Packet error checking: a byte appended to a lone write, one more read
    // at the end of a read; never for quick and I2C block transfers, nor on
    // an SMBus adapter, which has none.
    const bool pec = client.pec && !smbusAdapter && size != smbusQuick && size != smbusI2cBlockData;
    uint8_t partialPec = 0;
    if (pec) {
        if ((m[0].flags & messageRead) == 0) {
            if (count == 1) {
                out[m[0].length] = messagePec(0, m[0], m[0].length);
                ++m[0].length;
            } else {
                partialPec = messagePec(0, m[0], m[0].length);
            }
        }
        I2cMessage& last = m[count - 1];
        if ((last.flags & messageRead) != 0) {
            ++last.length;
        }
    }
    long result = run(m, count, now, nullptr, nullptr);
    if (note != nullptr) {
        *note += " [" + describeMessages(m, count, result) + "]";
    }
    if (result < 0) {
        return result;
    }
    I2cMessage& last = m[count - 1];
    if (pec && (last.flags & messageRead) != 0) {
        if (last.data[last.length - 1] != messagePec(partialPec, last, last.length - 1u)) {
            return -EBADMSG;
        }
    }
    if (direction == smbusRead || size == smbusProcCall || size == smbusBlockProcCall) {
        switch (size) {
        case smbusByte:
            data.byte = readFirst ? out[0] : in[0];
            break;
        case smbusByteData:
            data.byte = in[0];
            break;
        case smbusWordData:
        case smbusProcCall:
            data.word = static_cast<uint16_t>(in[0] | (in[1] << 8));
            break;
        case smbusI2cBlockData:
            memcpy(data.block + 1, in, data.block[0]);
            break;
        case smbusBlockData:
        case smbusBlockProcCall:
            memcpy(data.block, in, in[0] + 1u);
            break;
        default:
            break;
        }
        if (size != smbusQuick) {
            // A read's union is not copied in: a bad one fails only here,
            // once the chip has been read, as in the kernel.
            if (!inUserMemory(request.data, bytes)) {
                return -EFAULT;
            }
            memcpy(request.data, &data, bytes);
        }
    }
    return 0;
}

}  // namespace boardrt::sim
