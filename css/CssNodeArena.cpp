#include "css/CssNodeArena.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CSS_ARENA_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define CSS_ARENA_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define CSS_ARENA_POISON(at, size) ((void)(at), (void)(size))
#define CSS_ARENA_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace {

constexpr size_t kMinBlock = 1024;
constexpr size_t kMaxBlock = size_t(1) << 20;

constexpr size_t RoundUp(size_t size) {
    return (size + 7) & ~size_t(7);
}

}  // namespace

CssNodeArena* CssNodeArena::Create(size_t sizeHint) {
    // Nodes and texts take about as many bytes as the text they are read from.
    return new CssNodeArena(std::clamp(RoundUp(sizeHint + sizeHint / 2), kMinBlock, kMaxBlock));
}

CssNodeArena::~CssNodeArena() {
    for (Block* block = m_blocks; block;) {
        Block* next = block->next;
        CSS_ARENA_UNPOISON(block + 1, block->size);
        ::operator delete(block);
        block = next;
    }
}

void CssNodeArena::Release() noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void* CssNodeArena::Take(size_t size) {
    size = RoundUp(size);
    if (static_cast<size_t>(m_end - m_cursor) < size)
        return TakeFromNewBlock(size);
    void* at = m_cursor;
    m_cursor += size;
    return at;
}

void* CssNodeArena::TakeFromNewBlock(size_t size) {
    // Blocks grow with the arena, so that a large sheet takes few of them.
    const size_t room = std::max(size, m_nextBlock);
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + room));
    block->next = m_blocks;
    block->size = room;
    m_blocks = block;
    ++m_blockCount;
    m_nextBlock = std::min(std::max(m_nextBlock, room) * 2, kMaxBlock);
    char* start = reinterpret_cast<char*>(block + 1);
    m_cursor = start + size;
    m_end = start + room;
    return start;
}

void* CssNodeArena::TakeNode(size_t size) {
    char* prefix = static_cast<char*>(Take(kNodePrefix + size));
    CssNodeArena* self = this;
    std::memcpy(prefix, &self, sizeof self);
    m_refs.fetch_add(1, std::memory_order_relaxed);
    return prefix + kNodePrefix;
}

const char* CssNodeArena::CopyText(std::string_view text) {
    char* copy = static_cast<char*>(Take(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void CssNodeArena::ReleaseNode(void* prefix, size_t size) noexcept {
    // In sanitized builds a freed node's room reads as freed, as the heap's would.
    CSS_ARENA_POISON(prefix, RoundUp(kNodePrefix + size));
    Release();
}
