// Room for the nodes of one document and their texts, taken from a few large blocks instead of
// one allocation each. The document holds one reference and every node taken from it one more,
// so the blocks go when the last of them does: a node detached from its document (kept for an
// undo, or moved into another document) stays valid after the document is freed or reloaded.
// Room is taken by one thread at a time (the document's); nodes may be freed from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "css/CssBlockPool.h"

class CssNodeArena {
public:
    // Nodes lie in chunks of this size and alignment, each headed by its arena.
    static constexpr size_t kChunk = size_t(1) << 15;

    // A new arena holding its creator's reference; with a pool, its chunks come from the pool and
    // go back to it.
    static CssNodeArena* Create(std::shared_ptr<CssBlockPool> pool = nullptr);
    // Drops one reference; the last frees the arena.
    void Release() noexcept;

    // Room for a node of size bytes (at most a quarter of a chunk); counts as a reference until
    // ReleaseNode.
    void* TakeNode(size_t size);
    // The arena a node's room was taken from.
    static CssNodeArena& Of(const void* node);
    // The node's room is no longer used; drops its reference.
    void ReleaseNode(void* node, size_t size) noexcept;

    // The next block of chunks will hold bytes (up to the largest block), when the room left
    // holds less: a parse that expects its nodes' size takes them from one block, of which only
    // what is used is touched.
    void Expect(size_t bytes);

    // A copy of text ending in NUL, kept until the arena goes.
    const char* CopyText(std::string_view text);
    // size bytes aligned for any record of pointers, kept until the arena goes.
    void* TakeRoom(size_t size);

    CssNodeArena(const CssNodeArena&) = delete;
    CssNodeArena& operator=(const CssNodeArena&) = delete;

private:
    // The head of a block taken from the heap: chunks, or one large text or room.
    struct Block {
        Block* next;
        size_t size;  // bytes after the head
    };
    // The head of a chunk, at its aligned start.
    struct alignas(16) ChunkHead {
        CssNodeArena* arena;
    };
    static constexpr size_t kMaxChunksPerBlock = 32;

    CssNodeArena() = default;
    ~CssNodeArena();
    // A block with size bytes after its head, on the list given; from a pool, it may hold more.
    Block* NewBlock(size_t size, Block*& list, CssBlockPool* pool);
    // Frees the blocks of a list, or gives them to the pool.
    static void FreeBlocks(Block* list, CssBlockPool* pool) noexcept;
    void NewChunk();

    std::atomic<size_t> m_refs{1};
    Block* m_blocks = nullptr;       // large texts and rooms
    Block* m_chunkBlocks = nullptr;  // blocks of chunks
    std::shared_ptr<CssBlockPool> m_pool;
    char* m_cursor = nullptr;     // free room of the current chunk: from here, aligned
    char* m_end = nullptr;        // to here, where the texts taken from its end begin
    char* m_nextChunk = nullptr;  // chunks of the current block not yet begun
    char* m_blockEnd = nullptr;
    size_t m_chunksPerBlock = 1;  // doubles with each block, up to kMaxChunksPerBlock
    size_t m_expected = 0;        // chunks the next block is to hold at least
};

// Releases an arena's reference; for std::unique_ptr.
struct CssNodeArenaRelease {
    void operator()(CssNodeArena* arena) const noexcept {
        if (arena)
            arena->Release();
    }
};
using CssNodeArenaRef = std::unique_ptr<CssNodeArena, CssNodeArenaRelease>;
