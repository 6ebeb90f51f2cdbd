#include "css/CssNodeList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

CssNodeList& CssNodeList::operator=(const CssNodeList& other) {
    if (this != &other)
        assign(other.begin(), other.end());
    return *this;
}

CssNodeList& CssNodeList::operator=(CssNodeList&& other) noexcept {
    if (this == &other)
        return *this;
    FreeRoom();
    m_items = other.m_items;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_items = nullptr;
    other.m_size = other.m_capacity = 0;
    return *this;
}

void CssNodeList::assign(const_iterator first, const_iterator last) {
    const size_t count = static_cast<size_t>(last - first);
    if (count > capacity()) {
        CssNodeList fresh;
        fresh.Reserve(count, false);
        *this = std::move(fresh);
    }
    if (count)
        std::memmove(m_items, first, count * sizeof(css_node_tag*));
    m_size = static_cast<uint32_t>(count);
}

css_node_tag*& CssNodeList::at(size_t i) {
    if (i >= m_size)
        throw std::out_of_range("CssNodeList::at");
    return m_items[i];
}

css_node_tag* CssNodeList::at(size_t i) const {
    if (i >= m_size)
        throw std::out_of_range("CssNodeList::at");
    return m_items[i];
}

CssNodeList::iterator CssNodeList::insert(const_iterator at, css_node_tag* node) {
    const size_t index = static_cast<size_t>(at - m_items);
    if (m_size == capacity())
        Reserve(m_size + 1, true);
    std::memmove(m_items + index + 1, m_items + index, (m_size - index) * sizeof(css_node_tag*));
    m_items[index] = node;
    ++m_size;
    return m_items + index;
}

CssNodeList::iterator CssNodeList::erase(const_iterator from, const_iterator to) {
    const size_t first = static_cast<size_t>(from - m_items);
    const size_t count = static_cast<size_t>(to - from);
    if (count) {
        std::memmove(m_items + first, m_items + first + count,
                     (m_size - first - count) * sizeof(css_node_tag*));
        m_size -= static_cast<uint32_t>(count);
    }
    return m_items + first;
}

void CssNodeList::shrink_to_fit() {
    if (capacity() == m_size)
        return;
    if (m_size == 0) {
        FreeRoom();
        return;
    }
    CssNodeList fitted(begin(), end());  // room of its exact size
    swap(fitted);
}

void CssNodeList::swap(CssNodeList& other) noexcept {
    std::swap(m_items, other.m_items);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void CssNodeList::Reserve(size_t count, bool grow) {
    const size_t held = capacity();
    if (count <= held)
        return;
    constexpr size_t kMost = UINT32_MAX;
    if (count > kMost)
        throw std::length_error("CssNodeList");
    size_t room = count;
    if (grow)
        room = std::min<size_t>(std::max<size_t>(count, held ? held * 2 : 1), kMost);
    auto* items = static_cast<css_node_tag**>(::operator new(room * sizeof(css_node_tag*)));
    if (m_size)
        std::memcpy(items, m_items, m_size * sizeof(css_node_tag*));
    FreeRoom();
    m_items = items;
    m_capacity = static_cast<uint32_t>(room);
}

void CssNodeList::FreeRoom() noexcept {
    ::operator delete(m_items);
    m_items = nullptr;
    m_capacity = 0;
}
