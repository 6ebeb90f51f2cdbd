#include "css/CssNodeArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CSS_ARENA_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define CSS_ARENA_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define CSS_ARENA_POISON(at, size) ((void)(at), (void)(size))
#define CSS_ARENA_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace {

constexpr size_t RoundUp(size_t size) {
    return (size + 7) & ~size_t(7);
}

}  // namespace

CssNodeArena* CssNodeArena::Create() {
    return new CssNodeArena;
}

CssNodeArena::~CssNodeArena() {
    for (Block* block = m_blocks; block;) {
        Block* next = block->next;
        CSS_ARENA_UNPOISON(block + 1, block->size);
        std::free(block);
        block = next;
    }
    for (Run* run = m_runs; run;) {
        Run* next = run->next;
        char* start = reinterpret_cast<char*>(run) - sizeof(ChunkHead);
        const size_t size = run->size;
        CSS_ARENA_UNPOISON(start, size);
        ::munmap(start, size);
        run = next;
    }
}

void CssNodeArena::Release() noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

CssNodeArena::Block* CssNodeArena::NewBlock(size_t size) {
    void* memory = std::malloc(sizeof(Block) + size);
    if (!memory)
        throw std::bad_alloc();
    auto* block = static_cast<Block*>(memory);
    block->size = size;
    block->next = m_blocks;
    m_blocks = block;
    return block;
}

void CssNodeArena::NewChunk() {
    bool first = false;
    if (static_cast<size_t>(m_runEnd - m_nextChunk) < kChunk) {
        // Runs grow with the arena. The system maps whole pages: a run is mapped a chunk longer
        // than it is, and what lies before and after its aligned start is given back.
        const size_t size = m_chunksPerRun * kChunk;
        void* mapped =
            ::mmap(nullptr, size + kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        char* const base = static_cast<char*>(mapped);
        char* const start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kChunk - 1) &
                                                    ~(uintptr_t(kChunk) - 1));
        if (start > base)
            ::munmap(base, static_cast<size_t>(start - base));
        if (base + kChunk > start)
            ::munmap(start + size, static_cast<size_t>(base + kChunk - start));
        m_nextChunk = start;
        m_runEnd = start + size;
        if (m_chunksPerRun < kMaxChunksPerRun)
            m_chunksPerRun *= 2;
        first = true;
    }
    auto* head = reinterpret_cast<ChunkHead*>(m_nextChunk);
    head->arena = this;
    m_cursor = reinterpret_cast<char*>(head + 1);
    if (first) {
        auto* run = reinterpret_cast<Run*>(m_cursor);
        run->next = m_runs;
        run->size = static_cast<size_t>(m_runEnd - m_nextChunk);
        m_runs = run;
        m_cursor = reinterpret_cast<char*>(run + 1);
    }
    m_end = m_nextChunk + kChunk;
    m_nextChunk += kChunk;
}

void* CssNodeArena::TakeRoom(size_t size) {
    size = RoundUp(size);
    if (size > kChunk / 4) {
        // A block of its own, so that chunks stay full of nodes.
        return NewBlock(size) + 1;
    }
    if (static_cast<size_t>(m_end - m_cursor) < size)
        NewChunk();
    void* at = m_cursor;
    m_cursor += size;
    return at;
}

void* CssNodeArena::TakeNode(size_t size) {
    size = RoundUp(size);
    if (static_cast<size_t>(m_end - m_cursor) < size)
        NewChunk();
    void* at = m_cursor;
    m_cursor += size;
    m_refs.fetch_add(1, std::memory_order_relaxed);
    return at;
}

CssNodeArena& CssNodeArena::Of(const void* node) {
    const auto chunk = reinterpret_cast<uintptr_t>(node) & ~(uintptr_t(kChunk) - 1);
    return *reinterpret_cast<const ChunkHead*>(chunk)->arena;
}

const char* CssNodeArena::CopyText(std::string_view text) {
    char* copy = static_cast<char*>(TakeRoom(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void CssNodeArena::ReleaseNode(void* node, size_t size) noexcept {
    // In sanitized builds a freed node's room reads as freed, as the heap's would.
    CSS_ARENA_POISON(node, RoundUp(size));
    Release();
}
