/*
 * Keeps blocks given back by arenas in a vector under one mutex. Take hands out the smallest kept
 * block that is large enough, or else a fresh malloc. Give keeps a block only while the kept total
 * stays within the bound. Every block is malloc memory, so kept and fresh blocks are freed alike.
 */
#include "css/CssBlockPool.h"

#include <cstdlib>

CssBlockPool::~CssBlockPool() {
    for (const Kept& kept : m_kept)
        std::free(kept.block);
}

void* CssBlockPool::Take(size_t size, size_t& got) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // best stays at m_kept.size() until a fit is found; with 64K and 40K kept, a request for
        // 32K takes the 40K block, and got reports 40K.
        size_t best = m_kept.size();
        for (size_t i = 0; i < m_kept.size(); ++i)
            if (m_kept[i].size >= size && (best == m_kept.size() || m_kept[i].size < m_kept[best].size))
                best = i;
        if (best != m_kept.size()) {
            const Kept kept = m_kept[best];
            m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(best));
            m_keptBytes -= kept.size;
            got = kept.size;
            return kept.block;
        }
    }
    // The heap is asked only after the lock is released.
    got = size;
    return std::malloc(size);
}

void CssBlockPool::Give(void* block, size_t size) noexcept {
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keptBytes + size <= m_bound) {
            try {
                m_kept.push_back(Kept{block, size});
                m_keptBytes += size;
                return;
            } catch (...) {
                // No room to note it: freed below.
            }
        }
    }
    std::free(block);
}

size_t CssBlockPool::KeptBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keptBytes;
}
