// SPDX-License-Identifier: MIT
// The end of a death test's pattern for a process that ended by SIGABRT.
// Under qemu-user the emulator itself adds one line to the dying process's
// standard error, after everything the program wrote.
#pragma once

#define ABORTED_END "(qemu: uncaught target signal 6 \\(Aborted\\) - core dumped\n)?$"
