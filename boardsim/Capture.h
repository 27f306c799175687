// SPDX-License-Identifier: MIT
// The capture writer: every I2C message the board sees, as a pcap file that
// Wireshark and tshark decode (link type 209, the Linux I2C form).
//
// The file is little-endian pcap (magic a1b2c3d4, microsecond time stamps,
// version 2.4, snap length 65535). Each record is one message:
//
//   bus      1 byte      N of /dev/i2c-N (bit 7 would mark an event record,
//                        so only buses 0..127 can be shown; others are masked)
//   flags    4 bytes     big-endian, the message's i2c_msg flags; bit 0 set
//                        for a read (I2C_M_RD)
//   address  1 byte      7-bit address << 1 | read bit; with I2C_M_TEN two
//                        bytes, the ten-bit form of the address phase
//                        (11110 A9 A8 R, then A7..A0)
//   data     the bytes the message moved
//
// A record's time stamp is the board's wall clock (the time the program
// reads), so the times Wireshark shows are the board's; a run with the
// clock's start set (--time, BOARD_TIME) gives the same file every time.
// A time before 1970 is stamped 1970-01-01 00:00:00, one past 2106 with the
// largest seconds pcap holds.
//
// Several processes of one run append to the same file: each opens it for
// itself (O_APPEND, close-on-exec, moved above the low descriptor numbers a
// program counts on) and writes each record with one write(2), so records of
// different processes never mix. A record that cannot be written whole (a
// full disk) is cut back off the file, and the first failure of any process
// of the run is kept where all of them look (the shared block): from then on
// none writes, so the capture holds whole records up to the failure and the
// boardsim command reports it. All file calls go straight to the kernel
// through syscall(2): in the preload the C library's open and write are the
// board's own, and the capture must not come back into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace boardrt::sim {

class Capture {
public:
    // Link type of the records (LINKTYPE_I2C_LINUX).
    static constexpr uint32_t linkType = 209;
    static constexpr uint32_t snapLength = 65535;
    // Lowest descriptor the capture file takes, when the limit allows it.
    static constexpr int lowestDescriptor = 100;

    Capture() = default;
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens `path` for the run: `create` writes a new file with the pcap file header (the
    // process that sets the board up); otherwise appends to the file that process made
    // (other processes of the same run). False with the system's reason in `error`.
    bool open(const std::string& path, bool create, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    // The descriptor the file is written through, for the preload to keep
    // out of a program's way (it may move it to another number).
    int* descriptor() { return &fd_; }
    // One I2C message: its bus number (N of /dev/i2c-N), 7-bit address, i2c_msg-style flags
    // (I2C_M_RD = 1, I2C_M_TEN ...), data, and the wall clock in µs since 1970 for the
    // record's time stamp.
    void message(int bus, uint16_t address, uint16_t flags, const uint8_t* data, size_t length,
                 int64_t wallMicros);
    // Closes the file (the destructor does too).
    void close();

    // The system's reason for the first record that could not be written
    // whole (a full disk, say); empty while every record went out.
    const std::string& writeError() const { return writeError_; }

    // Where the processes of a run keep the errno of the first record any
    // of them could not write (0 until then): this writer stores its own
    // failure there (the first one only) and writes nothing once it holds
    // one. nullptr: this writer alone.
    void shareFailures(int* firstError) { firstError_ = firstError; }

private:
    bool writeAll(const uint8_t* bytes, size_t count);
    void failed(int error);

    int fd_ = -1;
    std::string writeError_;
    int* firstError_ = nullptr;
};

}  // namespace boardrt::sim
