// SPDX-License-Identifier: MIT
// A library whose constructor reaches the board before the program's main,
// as some system libraries read files from theirs: the board is set up from
// inside another library's constructor, maybe before its own have run.
#include <fcntl.h>
#include <unistd.h>

int earlyBusDescriptor = -1;

__attribute__((constructor)) static void openTheBusEarly()
{
    earlyBusDescriptor = open(BOARDRT_I2C_DEVICE, O_RDWR);
}
