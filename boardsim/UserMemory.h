// SPDX-License-Identifier: MIT
// Checks of a range of the calling program's memory before the board reads
// or writes it in place of the kernel: where the kernel's copy from or to
// user space would fail with EFAULT, the board fails the same way instead of
// touching the memory. The checks are arithmetic only (no system call on the
// transfer path): a null or first-page pointer, a range that wraps, and one
// that reaches past the top of user space. A pointer into memory that is
// simply not mapped, below that top, is not caught.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardrt::sim {

// The first page is never mapped for a program (vm.mmap_min_addr is 4096 or
// more), so a small integer passed for a pointer lands there.
constexpr uintptr_t userSpaceBottom = 4096;

// One past the last address a program can map.
#if defined(__x86_64__)
// 47-bit user space less its guard page (TASK_SIZE_MAX); with five-level
// page tables higher addresses are handed out only to a program that asks.
constexpr uintptr_t userSpaceTop = 0x00007ffffffff000u;
#elif UINTPTR_MAX > 0xffffffffu
// Other 64-bit machines: 48 bits of user space.
constexpr uintptr_t userSpaceTop = 0x0001000000000000u;
#else
// 32-bit: the widest user space a 32-bit program meets, under a 64-bit
// kernel or user-mode emulation, ends one page below 4 GiB. A native 3G/1G
// ARM kernel ends it at 0xbf000000, but a stack above that is real there, so
// the lower limit would refuse working programs elsewhere.
constexpr uintptr_t userSpaceTop = 0xfffff000u;
#endif

// True when `length` bytes from `address` may be the program's: always for
// an empty range (the kernel copies nothing and so cannot fault).
inline bool inUserMemory(const void* address, size_t length)
{
    if (length == 0) {
        return true;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    return start >= userSpaceBottom && start < userSpaceTop && length <= userSpaceTop - start;
}

}  // namespace boardrt::sim
