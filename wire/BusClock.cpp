// SPDX-License-Identifier: MIT
// Bus clock control through the board's "/dev/hwi2c", opened anew and
// closed on every call.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <boardrt/BoardRuntime.h>
#include <boardrt/TwoWire.h>

namespace {
// The board's one request of /dev/hwi2c: the new rate in Hz, by pointer.
constexpr unsigned long busClockRequestSetRate = 0x740;
}  // namespace

void TwoWire::setBusFrequency(uint32_t frequency)
{
    if (frequency > 400000u || frequency < 10000u) {
        puts("invalid bus freq, range[10000,400000]\r");
        return;
    }
    int fd = open("/dev/hwi2c", O_RDWR);
    if (fd < 0) {
        abortWithError("can't open device");
    }
    uint32_t rate = frequency;
    if (ioctl(fd, busClockRequestSetRate, &rate) < 0) {
        abortWithError("change I2C bus freq fail");
    }
    close(fd);
}
