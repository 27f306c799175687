// SPDX-License-Identifier: MIT
// What one transfer costs on the simulated board: N times {write 1 byte,
// read 7} at the clock, or N times one two-message I2C_RDWR of the same
// bytes. Run under callgrind at two N (scripts/bench-boardsim-callgrind.sh);
// the difference of the counts over the difference of the transfers is the
// cost of one, free of start-up.
//
//   boardsim_transfer pair|rdwr N [BUS] [ADDRESS]
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s pair|rdwr N [BUS] [ADDRESS]\n", argv[0]);
        return 2;
    }
    const int combined = strcmp(argv[1], "rdwr") == 0;
    const long count = strtol(argv[2], NULL, 10);
    const char* bus = argc > 3 ? argv[3] : "/dev/i2c-2";
    const int address = argc > 4 ? (int)strtol(argv[4], NULL, 0) : 0x68;
    const int fd = open(bus, O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, address) < 0) {
        perror(bus);
        return 1;
    }
    unsigned char reg = 0;
    unsigned char regs[7];
    unsigned sum = 0;
    for (long i = 0; i < count; ++i) {
        if (combined) {
            struct i2c_msg messages[2] = {
                {(unsigned short)address, 0, 1, &reg},
                {(unsigned short)address, I2C_M_RD, sizeof regs, regs},
            };
            struct i2c_rdwr_ioctl_data data = {messages, 2};
            if (ioctl(fd, I2C_RDWR, &data) != 2) {
                perror("I2C_RDWR");
                return 1;
            }
        } else if (write(fd, &reg, 1) != 1 || read(fd, regs, sizeof regs) != (ssize_t)sizeof regs) {
            perror("transfer");
            return 1;
        }
        sum += regs[0];
    }
    close(fd);
    printf("%u\n", sum);
    return 0;
}
