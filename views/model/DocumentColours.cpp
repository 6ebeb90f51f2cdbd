/*
 * Stores each colour's bytes in one shared string, with an entry per colour giving offset, length
 * and type. An open-addressed slot table finds entries by a case-folded hash. Add probes linearly
 * for an equal text, and Grow rehashes every entry into a doubled table before the load passes
 * half.
 */
#include "views/model/DocumentColours.h"

#include <stdexcept>

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

size_t DocumentColours::Hash(std::string_view text) {
    // FNV-1a over the lower-cased bytes.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(LowerAscii(c));
        hash *= 1099511628211ull;
    }
    // Folds the high half into the low half, so a 32-bit size_t still gets bits from the whole
    // 64-bit hash.
    return static_cast<size_t>(hash ^ (hash >> 32));
}

bool DocumentColours::Equal(const Entry& entry, std::string_view text) const {
    if (entry.length != text.size())
        return false;
    const char* stored = m_texts.data() + entry.offset;
    for (size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(stored[i]) != LowerAscii(text[i]))
            return false;
    return true;
}

void DocumentColours::Grow() {
    // The size stays a power of two (64, 128, …), so masking with size - 1 takes the place of a
    // modulo.
    std::vector<uint32_t> slots(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        size_t at = Hash(std::string_view(m_texts).substr(entry.offset, entry.length)) & mask;
        while (slots[at])
            at = (at + 1) & mask;
        slots[at] = static_cast<uint32_t>(i + 1);
    }
    m_slots.swap(slots);
}

bool DocumentColours::Add(int32_t type, std::string_view text) {
    // Offsets and lengths are uint32_t and slots hold index + 1, so the limits are checked before
    // anything changes.
    if (m_texts.size() + text.size() > UINT32_MAX || m_entries.size() >= UINT32_MAX / 2)
        throw std::length_error("too many document colours");
    // Keeps the load at most half. With 32 entries in 64 slots, adding a 33rd (66 > 64) first
    // doubles the table to 128; an empty table gets its first 64 slots here.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        Grow();
    const size_t mask = m_slots.size() - 1;
    size_t at = Hash(text) & mask;
    // Probing stops at the first empty slot, and one always exists because the table is never more
    // than half full.
    for (; m_slots[at]; at = (at + 1) & mask)
        if (Equal(m_entries[m_slots[at] - 1], text))
            return false;
    m_entries.push_back({static_cast<uint32_t>(m_texts.size()), static_cast<uint32_t>(text.size()), type});
    m_texts.append(text);
    m_slots[at] = static_cast<uint32_t>(m_entries.size());
    return true;
}

void DocumentColours::Append(const DocumentColours& other) {
    for (const Colour colour : other)
        Add(colour.type, colour.text);
}

// Assigning a fresh object also drops the slot table, so the next Add starts again from 64 slots.
void DocumentColours::Clear() {
    *this = DocumentColours();
}
