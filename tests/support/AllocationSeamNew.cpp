// SPDX-License-Identifier: MIT
// The global operator new and delete of the tests that link the allocation
// seam: on the C allocator past its wrappers, counted only on request.
#include <cstdlib>
#include <new>

void* allocationSeamNew(size_t size);

void* operator new(size_t size)
{
    void* block = allocationSeamNew(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

// The nothrow forms too, or they would come from a runtime whose delete is
// not this free.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocationSeamNew(size == 0 ? 1 : size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocationSeamNew(size == 0 ? 1 : size);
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

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    free(block);
}
