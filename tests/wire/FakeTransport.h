// SPDX-License-Identifier: MIT
// A transport that records what Wire asked of it, one line a transaction,
// and answers as it is told: the bytes a read delivers, a failure or short
// count for the next operation of a kind, the adapter's functionality.
// Put under Wire by WireRulesTest; no system call reaches the board through it.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <boardrt/I2cTransport.h>
#include <boardrt/TwoWire.h>

namespace boardrt::test {

class FakeTransport : public boardrt::I2cTransport {
public:
    // What the next operation of one kind does instead of succeeding.
    struct Answer {
        int error = 0;     // fails with this errno
        long limit = -1;   // moves at most this many bytes (-1: all)
        int messages = 2;  // writeThenRead: messages reported done
    };

    // "mode 7" / "mode 10", "select 0x68", "write 0x68: 00 07",
    // "read 0x68 7", "combined 0x68: 00 / 2", "functionality", the SMBus
    // transfers (below), each prefixed with the descriptor when it is not
    // Wire's.
    std::vector<std::string> log;
    // Bytes reads and combined reads deliver, in order (0xEE when none left).
    std::deque<uint8_t> chip;
    std::deque<Answer> tenBitAnswers, addressAnswers, writeAnswers, readAnswers, combinedAnswers;
    I2cFunctionality adapter{0x00000001UL, 0};  // plain I2C

    I2cResult setTenBit(bool on) override
    {
        tenBit = on;
        note(on ? "mode 10" : "mode 7");
        return request(tenBitAnswers);
    }

    I2cResult setAddress(int address) override
    {
        note("select " + hex(address));
        I2cResult r = request(addressAnswers);
        if (!r.failed()) {
            selected = address;
        }
        return r;
    }

    I2cResult write(const uint8_t* bytes, size_t count) override
    {
        note("write " + hex(selected) + ":" + hexBytes(bytes, count));
        return transfer(writeAnswers, count, nullptr);
    }

    I2cResult read(uint8_t* bytes, size_t count) override
    {
        note("read " + hex(selected) + " " + std::to_string(count));
        return transfer(readAnswers, count, bytes);
    }

    I2cResult writeThenRead(int address, const uint8_t* out, size_t outCount, uint8_t* in,
                            size_t inCount) override
    {
        note("combined " + hex(address) + ":" + hexBytes(out, outCount) + " / " +
             std::to_string(inCount));
        I2cResult r;
        r.asked = outCount + inCount;
        Answer a = next(combinedAnswers);
        if (a.error != 0) {
            r.error = a.error;
            return r;
        }
        r.moved = (a.messages >= 1 ? outCount : 0) + (a.messages >= 2 ? inCount : 0);
        for (size_t i = 0; a.messages >= 2 && i < inCount; ++i) {
            in[i] = take();
        }
        return r;
    }

    // "smbus i2c-block write 0x48 05: 01 02", "smbus byte read 0x48 00 / 1".
    I2cResult smbusWrite(SmbusForm form, uint8_t command, const uint8_t* bytes,
                         size_t count) override
    {
        note("smbus " + formName(form) + " write " + hex(selected) + " " +
             hexBytes(&command, 1).substr(1) + ":" + hexBytes(bytes, count));
        return transfer(smbusAnswers, count, nullptr);
    }

    I2cResult smbusRead(SmbusForm form, uint8_t command, uint8_t* bytes, size_t count) override
    {
        note("smbus " + formName(form) + " read " + hex(selected) + " " +
             hexBytes(&command, 1).substr(1) + " / " + std::to_string(count));
        return transfer(smbusAnswers, count, bytes);
    }

    std::deque<Answer> smbusAnswers;
    int selected = -1;
    bool tenBit = false;
    int questions = 0;  // times the adapter was asked its functionality

protected:
    I2cFunctionality askFunctionality() override
    {
        ++questions;
        note("functionality");
        return adapter;
    }

private:
    static std::string hex(int value)
    {
        char text[16];
        snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
        return text;
    }

    static std::string formName(SmbusForm form)
    {
        switch (form) {
        case SmbusForm::quick:
            return "quick";
        case SmbusForm::byte:
            return "byte";
        case SmbusForm::byteData:
            return "byte-data";
        case SmbusForm::wordData:
            return "word-data";
        case SmbusForm::i2cBlock:
            return "i2c-block";
        }
        return "?";
    }

    static std::string hexBytes(const uint8_t* bytes, size_t count)
    {
        std::string out;
        char text[4];
        for (size_t i = 0; i < count; ++i) {
            snprintf(text, sizeof text, " %02x", bytes[i]);
            out += text;
        }
        return out;
    }

    void note(const std::string& line)
    {
        if (descriptor() == TwoWire::i2c_handle) {
            log.push_back(line);
        } else {
            log.push_back("fd " + std::to_string(descriptor()) + ": " + line);
        }
    }

    static Answer next(std::deque<Answer>& answers)
    {
        if (answers.empty()) {
            return {};
        }
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }

    static I2cResult request(std::deque<Answer>& answers)
    {
        I2cResult r;
        r.error = next(answers).error;
        return r;
    }

    uint8_t take()
    {
        if (chip.empty()) {
            return 0xEE;
        }
        uint8_t byte = chip.front();
        chip.pop_front();
        return byte;
    }

    I2cResult transfer(std::deque<Answer>& answers, size_t count, uint8_t* in)
    {
        I2cResult r;
        r.asked = count;
        Answer a = next(answers);
        if (a.error != 0) {
            r.error = a.error;
            return r;
        }
        r.moved = a.limit >= 0 && static_cast<size_t>(a.limit) < count
                      ? static_cast<size_t>(a.limit)
                      : count;
        for (size_t i = 0; in != nullptr && i < r.moved; ++i) {
            in[i] = take();
        }
        return r;
    }
};

}  // namespace boardrt::test
