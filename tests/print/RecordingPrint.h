// SPDX-License-Identifier: MIT
// A Print that records what reaches its two byte slots.
//
// Slot 1 records the run it was given and then hands it to the Print
// default, which offers the bytes one by one to slot 0; so `runs` shows the
// write(text) calls and `bytes` every byte that reached slot 0. Bytes listed
// in `refuse` are refused by slot 0 (result 0) and left out of `accepted`.
#pragma once

#include <string>
#include <vector>

#include <boardrt/Print.h>
#include <boardrt/Stream.h>

class RecordingPrint : public Print {
public:
    using Print::write;

    size_t write(uint8_t byte) override
    {
        ++slot0Calls;
        bytes.push_back(static_cast<char>(byte));
        if (refuse.find(static_cast<char>(byte)) != std::string::npos) {
            return 0;
        }
        accepted.push_back(static_cast<char>(byte));
        return 1;
    }

    size_t write(const uint8_t* data, size_t count) override
    {
        runs.emplace_back(reinterpret_cast<const char*>(data), count);
        return Print::write(data, count);
    }

    // Slot-0 calls made directly, not through a slot-1 run.
    size_t directSlot0Calls() const
    {
        size_t viaRuns = 0;
        for (const std::string& run : runs) {
            viaRuns += run.size();
        }
        return slot0Calls - viaRuns;
    }

    std::string refuse;
    std::string bytes;     // every byte offered to slot 0, in order
    std::string accepted;  // the bytes slot 0 accepted
    std::vector<std::string> runs;
    size_t slot0Calls = 0;
};

// The smallest concrete Stream: slot 0 counts, the input slots are inert.
class CountingStream : public Stream {
public:
    using Print::write;
    size_t write(uint8_t byte) override
    {
        last = byte;
        ++calls;
        return 1;
    }
    int available() override { return 0; }
    int read() override { return -1; }
    int peek() override { return 0; }
    void flush() override {}

    uint8_t last = 0;
    int calls = 0;
};
