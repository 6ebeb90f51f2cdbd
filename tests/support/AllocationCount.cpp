/*
 * Replaces the global plain and array operator new and delete so that, while an AllocationCount is
 * alive, each allocation bumps a shared counter and raises a running maximum of the requested
 * sizes. The constructor resets both counters and turns counting on, and the destructor turns it
 * off; between allocations the counters are read through the object.
 */
#include "tests/support/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        size_t largest = g_largest.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads largest, so the loop ends once size is no
        // longer above the stored maximum or has been stored; for example, largest 16 and size 40
        // stores 40.
        while (size > largest && !g_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
        }
    }
    // malloc(0) may return null, which would look like a failure here; asking for 1 byte avoids a
    // false bad_alloc.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
// Memory from Allocate comes from malloc, so every delete form returns it with free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace testsupport {

AllocationCount::AllocationCount() {
    g_allocations = 0;
    g_largest = 0;
    // Counting turns on only after the counters are reset.
    g_counting = true;
}

AllocationCount::~AllocationCount() {
    g_counting = false;
}

long AllocationCount::Allocations() const {
    return g_allocations.load();
}

size_t AllocationCount::Largest() const {
    return g_largest.load();
}

}  // namespace testsupport
