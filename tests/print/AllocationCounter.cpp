// The allocation counter's seams: malloc, calloc and realloc by link-time
// wrapping, operator new and delete by replacement.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

extern "C" {
// With --wrap, calls to malloc link to __wrap_malloc while __real_malloc names the allocator
// itself, so each wrapper must forward to the __real_ name or it would call itself.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void* __wrap_realloc(void* block, size_t size);
}

namespace {

bool counting = false;
unsigned allocations = 0;

void note()
{
    if (counting) {
        ++allocations;
    }
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    note();
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    note();
    return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    note();
    return __real_realloc(block, size);
}

void* operator new(size_t size)
{
    note();
    // Going straight to __real_malloc keeps one new from being counted twice. A size of 0 asks for
    // 1 byte, because operator new must return a non-null pointer even then.
    void* block = __real_malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](size_t size)
{
    // operator new does the counting; a note() here would count each array twice.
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

AllocationCounter::AllocationCounter()
{
    // The tally is file-wide state, so only one counter may live at a time.
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

unsigned AllocationCounter::count() const
{
    return allocations;
}
