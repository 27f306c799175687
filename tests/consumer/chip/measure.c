// SPDX-License-Identifier: MIT
// A program of the thermometer chip's user: starts a measurement at 0x48 on
// the bus it is given, reads the busy flag, waits 20 ms and reads the
// temperature, and prints both.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int at(int fd, unsigned char reg, unsigned char* out, int count)
{
    return write(fd, &reg, 1) == 1 && read(fd, out, count) == count ? 0 : -1;
}

int main(int argc, char** argv)
{
    const int fd = open(argc > 1 ? argv[1] : "/dev/i2c-2", O_RDWR);
    const unsigned char go[] = {0x00, 0x01};
    unsigned char busy = 0, t[2] = {0, 0};
    if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x48) < 0 || write(fd, go, 2) != 2 || at(fd, 1, &busy, 1)) {
        perror("thermometer");
        return 1;
    }
    usleep(20000);
    if (at(fd, 2, t, 2) != 0) {
        perror("thermometer");
        return 1;
    }
    printf("busy %d, then %d.%02d C\n", busy, (t[0] << 8 | t[1]) / 100, (t[0] << 8 | t[1]) % 100);
    return 0;
}
