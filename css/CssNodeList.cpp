/*
 * Implements a compact list of node pointers whose one field, m_head, either holds a single node
 * itself or, through SetRoom, refers to a heap Room that carries a size and a capacity, with the
 * items following. A list stays in the head while it holds at most one node that Fits allows.
 * RoomFor moves the items into a larger room whenever more are needed, and the mutating methods
 * then shift the room's items with memmove or memcpy. FreeRoom is where a room is released.
 */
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
    // Taking the other list's head moves its room or its single node whole and leaves the other
    // list empty.
    if (this == &other)
        return *this;
    FreeRoom();
    m_head = other.m_head;
    other.m_head = nullptr;
    return *this;
}

void CssNodeList::assign(const_iterator first, const_iterator last) {
    const size_t count = static_cast<size_t>(last - first);
    if (!HasRoom() && count <= 1 && (count == 0 || Fits(*first))) {
        m_head = count ? *first : nullptr;
        return;
    }
    // memmove is used because first may point into this same room.
    if (HasRoom() && capacity() >= count) {
        std::memmove(RoomItems(GetRoom()), first, count * sizeof(css_node_tag*));
        GetRoom()->size = static_cast<uint32_t>(count);
        return;
    }
    CssNodeList fresh;  // first may point into this list's items
    Room* room = fresh.RoomFor(count, false);
    std::memcpy(RoomItems(room), first, count * sizeof(css_node_tag*));
    room->size = static_cast<uint32_t>(count);
    *this = std::move(fresh);
}

css_node_tag*& CssNodeList::at(size_t i) {
    if (i >= size())
        throw std::out_of_range("CssNodeList::at");
    return begin()[i];
}

css_node_tag* CssNodeList::at(size_t i) const {
    if (i >= size())
        throw std::out_of_range("CssNodeList::at");
    return begin()[i];
}

CssNodeList::iterator CssNodeList::insert(const_iterator at, css_node_tag* node) {
    const size_t index = static_cast<size_t>(at - begin());
    if (!m_head && Fits(node)) {
        m_head = node;
        return &m_head;
    }
    // From the head alone, RoomFor first copies the one node into the new room. Growing from no
    // room gives room for 2; a full room of 4 that needs a fifth item gives room for 8.
    Room* room = RoomFor(size() + 1, true);
    css_node_tag** items = RoomItems(room);
    std::memmove(items + index + 1, items + index, (room->size - index) * sizeof(css_node_tag*));
    items[index] = node;
    ++room->size;
    return items + index;
}

CssNodeList::iterator CssNodeList::erase(const_iterator from, const_iterator to) {
    const size_t first = static_cast<size_t>(from - begin());
    const size_t count = static_cast<size_t>(to - from);
    // Without room the list holds at most one node, so erasing any part of it empties the list.
    if (!HasRoom()) {
        if (count)
            m_head = nullptr;
        return &m_head;
    }
    Room* room = GetRoom();
    css_node_tag** items = RoomItems(room);
    if (count) {
        std::memmove(items + first, items + first + count,
                     (room->size - first - count) * sizeof(css_node_tag*));
        room->size -= static_cast<uint32_t>(count);
    }
    return items + first;
}

void CssNodeList::clear() {
    // The room and its capacity are kept for the next items.
    if (HasRoom())
        GetRoom()->size = 0;
    else
        m_head = nullptr;
}

void CssNodeList::reserve(size_t count) {
    if (count > 1)
        RoomFor(count, false);
}

void CssNodeList::shrink_to_fit() {
    if (!HasRoom() || capacity() == size())
        return;
    CssNodeList fitted(begin(), end());  // in the head, or room of its exact size
    swap(fitted);
}

CssNodeList::Room* CssNodeList::RoomFor(size_t count, bool grow) {
    const size_t held = HasRoom() ? capacity() : 0;
    if (HasRoom() && count <= held)
        return GetRoom();
    constexpr size_t kMost = UINT32_MAX;
    // Size and capacity are stored as uint32_t, so larger counts are refused.
    if (count > kMost)
        throw std::length_error("CssNodeList");
    size_t room = count;
    if (grow)
        room = std::min<size_t>(std::max<size_t>(count, held ? held * 2 : 2), kMost);
    auto* fresh = static_cast<Room*>(::operator new(sizeof(Room) + room * sizeof(css_node_tag*)));
    const size_t moving = size();
    fresh->size = static_cast<uint32_t>(moving);
    fresh->capacity = static_cast<uint32_t>(room);
    // Items are copied out before FreeRoom runs, since begin() still points into the old room or
    // the head.
    if (moving)
        std::memcpy(RoomItems(fresh), begin(), moving * sizeof(css_node_tag*));
    FreeRoom();
    SetRoom(fresh);
    return fresh;
}

void CssNodeList::FreeRoom() noexcept {
    if (HasRoom())
        ::operator delete(GetRoom());
    // Clearing the head after the delete leaves the list empty rather than referring to freed
    // room.
    m_head = nullptr;
}
