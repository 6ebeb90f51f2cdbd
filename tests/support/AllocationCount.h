// Counts the allocations made through operator new while a count is open, and the largest of them:
// a test program linked with this replaces the global operator new (the rest of the program
// allocates as usual, uncounted).
#pragma once

#include <cstddef>

namespace testsupport {

// One count at a time, on any thread; counts what every thread allocates meanwhile.
class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    long Allocations() const;
    size_t Largest() const;  // bytes
};

}  // namespace testsupport
