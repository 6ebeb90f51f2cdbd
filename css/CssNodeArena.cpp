#include "css/CssNodeArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

CssNodeArena* CssNodeArena::Create(std::shared_ptr<CssBlockPool> pool) {
    auto* arena = new CssNodeArena;
    arena->m_pool = std::move(pool);
    return arena;
}

CssNodeArena::~CssNodeArena() {
    FreeBlocks(m_blocks, nullptr);
    FreeBlocks(m_chunkBlocks, m_pool.get());
}

void CssNodeArena::FreeBlocks(Block* list, CssBlockPool* pool) noexcept {
    for (Block* block = list; block;) {
        Block* next = block->next;
        CSS_ARENA_UNPOISON(block + 1, block->size);
        if (pool)
            pool->Give(block, sizeof(Block) + block->size);
        else
            std::free(block);
        block = next;
    }
}

void CssNodeArena::Release() noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

CssNodeArena::Block* CssNodeArena::NewBlock(size_t size, Block*& list, CssBlockPool* pool) {
    size_t got = sizeof(Block) + size;
    void* memory = pool ? pool->Take(got, got) : std::malloc(got);
    if (!memory)
        throw std::bad_alloc();
    auto* block = static_cast<Block*>(memory);
    block->size = got - sizeof(Block);
    block->next = list;
    list = block;
    return block;
}

void CssNodeArena::NewChunk() {
    if (static_cast<size_t>(m_blockEnd - m_nextChunk) < kChunk) {
        // Blocks grow with the arena, or start at the size a parse expects; the room before the
        // first aligned chunk is never touched.
        m_chunksPerBlock = std::max(m_chunksPerBlock, m_expected);
        m_expected = 0;
        Block* block = NewBlock((m_chunksPerBlock + 1) * kChunk, m_chunkBlocks, m_pool.get());
        const auto start = reinterpret_cast<uintptr_t>(block + 1);
        m_nextChunk = reinterpret_cast<char*>((start + kChunk - 1) & ~(uintptr_t(kChunk) - 1));
        m_blockEnd = reinterpret_cast<char*>(block + 1) + block->size;
        m_chunksPerBlock = std::min(m_chunksPerBlock * 2, kMaxChunksPerBlock);
    }
    auto* head = reinterpret_cast<ChunkHead*>(m_nextChunk);
    head->arena = this;
    m_cursor = reinterpret_cast<char*>(head + 1);
    m_end = m_nextChunk + kChunk;
    m_nextChunk += kChunk;
}

void CssNodeArena::Expect(size_t bytes) {
    const size_t chunksLeft = static_cast<size_t>(m_blockEnd - m_nextChunk) / kChunk;
    const size_t left = static_cast<size_t>(m_end - m_cursor) + chunksLeft * kChunk;
    // Blocks stay within the size the heap reuses; larger ones would be mapped and unmapped
    // each time, and every page faulted in anew.
    m_expected = bytes > left ? std::min((bytes - left + kChunk - 1) / kChunk, kMaxChunksPerBlock) : 0;
}

void* CssNodeArena::TakeRoom(size_t size) {
    size = RoundUp(size);
    if (size > kChunk / 4) {
        // A block of its own, so that chunks stay full of nodes.
        return NewBlock(size, m_blocks, nullptr) + 1;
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
    // Texts fill a chunk from its end, unaligned; nodes and rooms fill it from its start.
    const size_t size = text.size() + 1;
    char* copy;
    if (size > kChunk / 4) {
        copy = static_cast<char*>(TakeRoom(size));
    } else {
        if (static_cast<size_t>(m_end - m_cursor) < size)
            NewChunk();
        m_end -= size;
        copy = m_end;
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void CssNodeArena::ReleaseNode(void* node, size_t size) noexcept {
    // In sanitized builds a freed node's room reads as freed, as the heap's would.
    CSS_ARENA_POISON(node, RoundUp(size));
    Release();
}
