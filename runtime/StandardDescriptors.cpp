// SPDX-License-Identifier: MIT
// Start-up guard that keeps device files off the standard descriptors.
#include "StandardDescriptors.h"

#include <fcntl.h>

#include <cerrno>

#include <boardrt/BoardRuntime.h>

namespace boardrt {

namespace {
bool closedAtStart[3];
}

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        closedAtStart[fd] = true;
        // The lower descriptors are open by now, so this takes `fd`.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            abortWithError("can't open /dev/null");
        }
    }
}

bool startedWithout(int fd)
{
    return fd >= 0 && fd <= 2 && closedAtStart[fd];
}

}  // namespace boardrt
