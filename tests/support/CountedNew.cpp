// SPDX-License-Identifier: MIT
// Global operator new and delete on malloc and free, so that the allocation
// seam counts (and can fail) every new like a malloc call.
#include <cstdlib>
#include <new>

void* operator new(size_t size)
{
    // Through the wrapper: this file is linked with -Wl,--wrap=malloc.
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    free(block);
}

void operator delete[](void* block) noexcept
{
    free(block);
}

void operator delete(void* block, size_t) noexcept
{
    free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    free(block);
}
