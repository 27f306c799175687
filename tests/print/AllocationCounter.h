// Counts heap allocations made while an AllocationCounter lives.
//
// The print tests link with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc
// and replace the global operator new, so every way the code under test
// could take heap memory passes through here.
#pragma once

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    unsigned count() const;
};
