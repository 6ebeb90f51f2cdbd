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
#include <new>
#include <string_view>

class CssNodeArena {
public:
    // Bytes before every node, taken from an arena or not: the arena it came from, or null.
    static constexpr size_t kNodePrefix = sizeof(void*);

    // A new arena holding its creator's reference; sizeHint, the bytes of text about to be read,
    // sizes its first block.
    static CssNodeArena* Create(size_t sizeHint);
    // Drops one reference; the last frees the arena.
    void Release() noexcept;

    // Room for a node of size bytes, after its prefix; counts as a reference until the node is
    // freed (css_node_tag's operator delete calls ReleaseNode).
    void* TakeNode(size_t size);
    // A copy of text ending in NUL, kept until the arena goes.
    const char* CopyText(std::string_view text);
    // size bytes aligned for any record of pointers, kept until the arena goes.
    void* TakeRoom(size_t size) { return Take(size); }
    // How many blocks the arena has taken from the heap.
    size_t BlockCount() const { return m_blockCount; }

    // The node's memory is no longer used; drops its reference.
    void ReleaseNode(void* prefix, size_t size) noexcept;

    CssNodeArena(const CssNodeArena&) = delete;
    CssNodeArena& operator=(const CssNodeArena&) = delete;

private:
    struct Block {
        Block* next;
        size_t size;  // bytes after the head
    };
    explicit CssNodeArena(size_t firstBlock) : m_nextBlock(firstBlock) {}
    ~CssNodeArena();
    // size bytes, 8-aligned.
    void* Take(size_t size);
    void* TakeFromNewBlock(size_t size);

    std::atomic<size_t> m_refs{1};
    Block* m_blocks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    size_t m_nextBlock;
    size_t m_blockCount = 0;
};

// Releases an arena's reference; for std::unique_ptr.
struct CssNodeArenaRelease {
    void operator()(CssNodeArena* arena) const noexcept {
        if (arena)
            arena->Release();
    }
};
using CssNodeArenaRef = std::unique_ptr<CssNodeArena, CssNodeArenaRelease>;
