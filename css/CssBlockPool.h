// Blocks of freed documents' arenas, kept for the next documents read: their pages are in place,
// where blocks freshly taken from the system would be faulted in page by page on every read (the
// heap hands a freed document's pages back once they gather at its top). Holds a bounded number of
// bytes; shared by the documents of one reader and used from any thread, as documents are freed
// on other threads than they were read on.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class CssBlockPool {
public:
    static constexpr size_t kDefaultBound = size_t(16) << 20;

    explicit CssBlockPool(size_t bound = kDefaultBound) : m_bound(bound) {}
    ~CssBlockPool();
    CssBlockPool(const CssBlockPool&) = delete;
    CssBlockPool& operator=(const CssBlockPool&) = delete;

    // A block of at least size bytes, its size in got: the smallest kept one that is large
    // enough, or a new one from the heap; null when the heap has no room.
    void* Take(size_t size, size_t& got);
    // Keeps a block of size bytes for a later Take, or frees it when the pool would hold more
    // than its bound.
    void Give(void* block, size_t size) noexcept;
    // The bytes of the blocks kept.
    size_t KeptBytes() const;

private:
    struct Kept {
        void* block;
        size_t size;
    };
    const size_t m_bound;
    mutable std::mutex m_mutex;
    std::vector<Kept> m_kept;
    size_t m_keptBytes = 0;
};
