/*
 * Out-of-line members of the compact string and its list, with concatenation and splitting.
 * Assignments build a fresh string or list and then move it in, so a source inside the target
 * stays readable and a throw leaves the target whole. Moves copy borrowed text or room instead of
 * taking it over.
 */
#include "css/CssString.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

void CssString::Init(const char* text, size_t count) {
    // Up to 15 bytes stay in place, the last byte holding 15 minus the size (0 at 15, doubling as
    // the terminator); 16 bytes take a 17-byte block.
    if (count <= kInline) {
        std::memcpy(m_bytes, text, count);
        SetInlineSize(count);
        return;
    }
    // The size shares its word with the tag in the top byte, so it must fit in 56 bits.
    if (count > kSizeMask)
        throw std::length_error("CssString");
    char* block = new char[count + 1];
    std::memcpy(block, text, count);
    block[count] = '\0';
    SetPointer(block, count, kHeapTag);
}

// Borrow sends a short text here only when the string holds a heap block, so that assign frees the
// block rather than overwrite its pointer.
void CssString::BorrowLong(const char* text, size_t count) {
    if (count <= kInline) {
        assign(text, count);
        return;
    }
    if (count > kSizeMask)
        throw std::length_error("CssString");
    // An owned block is freed before the pointer is replaced.
    Free();
    SetPointer(text, count, kBorrowedTag);
}

CssString::CssString(const std::string& text, size_t pos, size_t count) {
    // A pos at the end gives an empty string; count is clipped, so "abc" from 1 with npos gives
    // "bc".
    if (pos > text.size())
        throw std::out_of_range("CssString");
    Init(text.data() + pos, std::min(count, text.size() - pos));
}

CssString& CssString::operator=(CssString&& other) noexcept {
    if (other.IsBorrowed())
        return assign(other.data(), other.size());
    // A self-move skips this, as Free would delete the block about to be taken.
    if (this != &other) {
        Free();
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        // The source is left empty in place so its destructor frees nothing.
        other.SetInlineSize(0);
    }
    return *this;
}

CssString& CssString::assign(const char* text, size_t count) {
    // The text may lie inside this string: it is copied before the old block goes.
    CssString fresh(std::string_view(text, count));
    // fresh never borrows, so the move takes its bytes without copying again.
    return *this = std::move(fresh);
}

CssString& CssString::assign(const std::string& text, size_t pos, size_t count) {
    CssString fresh(text, pos, count);
    return *this = std::move(fresh);
}

namespace {

std::string Concat(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

}  // namespace

std::string operator+(const std::string& a, const CssString& b) {
    return Concat(a, b.view());
}
std::string operator+(const CssString& a, const std::string& b) {
    return Concat(a.view(), b);
}
std::string operator+(const char* a, const CssString& b) {
    return Concat(a, b.view());
}
std::string operator+(const CssString& a, const char* b) {
    return Concat(a.view(), b);
}
std::string operator+(std::string&& a, const CssString& b) {
    a.append(b.view());
    return std::move(a);
}
std::string operator+(char a, const CssString& b) {
    return Concat(std::string_view(&a, 1), b.view());
}
std::string operator+(const CssString& a, char b) {
    return Concat(a.view(), std::string_view(&b, 1));
}

std::ostream& operator<<(std::ostream& out, const CssString& text) {
    return out << text.view();
}

// ---- CssStringList ----

CssStringList::CssStringList(std::initializer_list<std::string_view> items) {
    // The union is raw until SetEmpty marks it an empty list; the assignment's clear and FreeRoom
    // read that head.
    SetEmpty();
    *this = items;
}

CssStringList::CssStringList(const std::vector<std::string>& items) {
    SetEmpty();
    *this = items;
}

CssStringList::CssStringList(const CssStringList& other) {
    SetEmpty();
    // Exact room; each item is copied, so the copy owns all its texts and its room.
    Reserve(other.size(), false);
    for (const CssString& item : other)
        emplace_back(item);
}

CssStringList::~CssStringList() {
    clear();
    FreeRoom();
}

CssStringList& CssStringList::operator=(const CssStringList& other) {
    if (this != &other) {
        CssStringList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CssStringList& CssStringList::operator=(CssStringList&& other) noexcept {
    if (this == &other)
        return *this;
    // A lone item is moved into this head; clearing the source destroys the moved-from item and
    // leaves it bare.
    if (other.InPlace()) {
        clear();
        FreeRoom();
        new (&m_one) CssString(std::move(other.m_one));
        other.clear();
        return *this;
    }
    if ((other.m_list.capacity & kBorrowedRoom) != 0) {
        // Borrowed room stays with its list; the items are copied.
        CssStringList copy(other);
        return *this = std::move(copy);
    }
    // Owned room is taken over whole and the source left bare, so the room is freed once.
    clear();
    FreeRoom();
    m_list = other.m_list;
    other.SetEmpty();
    return *this;
}

CssStringList& CssStringList::operator=(const std::vector<std::string>& items) {
    CssStringList fresh;
    // A bare list is left alone for one item, which then goes in place; more items get exact room.
    fresh.Reserve(items.size(), false);
    for (const std::string& item : items)
        fresh.emplace_back(std::string_view(item));
    return *this = std::move(fresh);
}

CssStringList& CssStringList::operator=(std::initializer_list<std::string_view> items) {
    CssStringList fresh;
    fresh.Reserve(items.size(), false);
    for (std::string_view item : items)
        fresh.emplace_back(item);
    return *this = std::move(fresh);
}

CssString& CssStringList::at(size_t i) {
    if (i >= size())
        throw std::out_of_range("CssStringList::at");
    return begin()[i];
}

const CssString& CssStringList::at(size_t i) const {
    if (i >= size())
        throw std::out_of_range("CssStringList::at");
    return begin()[i];
}

void CssStringList::BorrowRoom(void* room, size_t count) {
    // Only an empty list takes room; any owned room is freed first, and the kBorrowedRoom mark
    // keeps FreeRoom off the borrowed room.
    if (!empty() || count > kCountMask)
        throw std::logic_error("CssStringList::BorrowRoom");
    FreeRoom();
    m_list.items = static_cast<CssString*>(room);
    m_list.capacity = static_cast<uint32_t>(count) | kListMark | kBorrowedRoom;
}

void CssStringList::Reserve(size_t count, bool grow) {
    const size_t held = capacity();
    if (count <= held || (count == 1 && IsBare()))
        return;  // a lone item goes in place
    if (count > kCountMask)
        throw std::length_error("CssStringList");
    size_t room = count;
    // Holding 4 and needing 5 gives 8; a bare list needing 2 gets 2.
    if (grow)
        room = std::min<size_t>(std::max<size_t>(count, held ? held * 2 : 1), kCountMask);
    // Raw memory: only the first size slots are constructed.
    auto* items = static_cast<CssString*>(::operator new(room * sizeof(CssString)));
    const size_t moving = size();
    const bool inPlace = InPlace();
    CssString* from = begin();
    for (size_t i = 0; i < moving; ++i) {
        new (items + i) CssString(std::move(from[i]));
        from[i].~CssString();
    }
    // An in-place item's room is the head itself, so there is nothing to free.
    if (!inPlace)
        FreeRoom();
    m_list = List{items, static_cast<uint32_t>(moving), static_cast<uint32_t>(room) | kListMark};
}

CssStringList::iterator CssStringList::insert(const_iterator at, std::string_view text) {
    // The index is taken before Reserve moves the items, and the item is made before text, which
    // may lie in the list, could move.
    const size_t index = static_cast<size_t>(at - begin());
    CssString item(text);
    if (IsBare())
        return new (&m_one) CssString(std::move(item));
    Reserve(size() + 1, true);
    CssString* items = m_list.items;
    // A default string at the end is shifted into: x at 1 in [a,b] gives [a,x,b].
    new (items + m_list.size) CssString();
    ++m_list.size;
    for (size_t i = m_list.size - 1; i > index; --i)
        items[i] = std::move(items[i - 1]);
    items[index] = std::move(item);
    return items + index;
}

CssStringList::iterator CssStringList::erase(const_iterator from, const_iterator to) {
    const size_t first = static_cast<size_t>(from - begin());
    const size_t count = static_cast<size_t>(to - from);
    if (count == 0)
        return begin() + first;
    // An in-place list holds one item, so any non-empty range clears it.
    if (InPlace()) {
        clear();
        return begin();
    }
    CssString* items = m_list.items;
    // Erasing [1,3) of five items moves items 3 and 4 down and destroys the last two slots.
    for (size_t i = first; i + count < m_list.size; ++i)
        items[i] = std::move(items[i + count]);
    for (size_t i = m_list.size - count; i < m_list.size; ++i)
        items[i].~CssString();
    m_list.size -= static_cast<uint32_t>(count);
    return items + first;
}

void CssStringList::clear() {
    if (InPlace()) {
        m_one.~CssString();
        SetEmpty();
        return;
    }
    for (uint32_t i = 0; i < m_list.size; ++i)
        m_list.items[i].~CssString();
    m_list.size = 0;
}

void CssStringList::shrink_to_fit() {
    if (capacity() == size())
        return;
    if (empty()) {
        FreeRoom();
        return;
    }
    // A lone item goes in place in the fitted list; borrowed texts are copied by the move.
    CssStringList fitted;
    fitted.Reserve(size(), false);
    for (CssString& item : *this)
        fitted.emplace_back(std::move(item));
    *this = std::move(fitted);
}

std::vector<std::string> CssStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const CssString& item : *this)
        out.emplace_back(item.view());
    return out;
}

bool operator==(const CssStringList& a, const CssStringList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const CssStringList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CssString& x, const std::string& y) { return x == y; });
}

bool operator==(const std::vector<std::string>& a, const CssStringList& b) {
    return b == a;
}

void SplitCssText(std::string_view text, std::string_view separators, std::vector<std::string_view>& parts) {
    if (separators.empty()) {
        if (!text.empty())
            parts.push_back(text);
        return;
    }
    // One or two separators (a line break) are compared directly; more through a set.
    const char first = separators[0];
    const char second = separators.size() > 1 ? separators[1] : first;
    const bool few = separators.size() <= 2;
    auto separates = [&](char c) {
        if (few)
            return c == first || c == second;
        return separators.find(c) != std::string_view::npos;
    };
    size_t i = 0;
    const size_t n = text.size();
    // Empty stretches are dropped: ",,a,,b," split on "," gives "a" and "b".
    while (i < n) {
        while (i < n && separates(text[i]))
            ++i;
        const size_t start = i;
        while (i < n && !separates(text[i]))
            ++i;
        if (i > start)
            parts.push_back(text.substr(start, i - start));
    }
}
