// Bus clock control through the board's "/dev/hwi2c", opened anew and
// closed on every call.
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "BoardRuntime.h"
#include "I2cRequests.h"
#include "TwoWire.h"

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
