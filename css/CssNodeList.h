// A rule's children: a list of node pointers read and changed as a std::vector of them, in a
// head of 8 bytes (a std::vector's is 24). The head holds a lone child itself (most rules hold
// one declaration); more lie in a heap block after a small count, taken as the list grows by
// doubling; the parser sizes a rule's list once. Unlike a std::vector's, iterators do not
// survive moving or swapping the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

struct css_node_tag;

class CssNodeList {
public:
    using value_type = css_node_tag*;
    using iterator = css_node_tag**;
    using const_iterator = css_node_tag* const*;

    CssNodeList() = default;
    CssNodeList(std::initializer_list<css_node_tag*> nodes) { assign(nodes.begin(), nodes.end()); }
    CssNodeList(const_iterator first, const_iterator last) { assign(first, last); }
    CssNodeList(const CssNodeList& other) { assign(other.begin(), other.end()); }
    CssNodeList(CssNodeList&& other) noexcept { *this = std::move(other); }
    ~CssNodeList() { FreeRoom(); }

    CssNodeList& operator=(const CssNodeList& other);
    CssNodeList& operator=(CssNodeList&& other) noexcept;
    void assign(const_iterator first, const_iterator last);

    // Read without a branch on how the list is held: lists of one and of more alternate.
    size_t size() const { return *(HasRoom() ? &GetRoom()->size : &kHeadCounts[m_head != nullptr]); }
    // The items the list holds before it takes room: one, in its head.
    size_t capacity() const { return HasRoom() ? GetRoom()->capacity : 1; }
    bool empty() const { return size() == 0; }
    css_node_tag*& operator[](size_t i) { return begin()[i]; }
    css_node_tag* operator[](size_t i) const { return begin()[i]; }
    css_node_tag*& at(size_t i);
    css_node_tag* at(size_t i) const;
    css_node_tag*& front() { return begin()[0]; }
    css_node_tag* front() const { return begin()[0]; }
    css_node_tag*& back() { return begin()[size() - 1]; }
    css_node_tag* back() const { return begin()[size() - 1]; }
    iterator begin() { return HasRoom() ? RoomItems(GetRoom()) : &m_head; }
    iterator end() { return begin() + size(); }
    const_iterator begin() const { return HasRoom() ? RoomItems(GetRoom()) : &m_head; }
    const_iterator end() const { return begin() + size(); }

    void push_back(css_node_tag* node) {
        if (!m_head && Fits(node)) {
            m_head = node;
            return;
        }
        Room* room = RoomFor(size() + 1, true);
        RoomItems(room)[room->size++] = node;
    }
    iterator insert(const_iterator at, css_node_tag* node);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator from, const_iterator to);
    void clear();
    void reserve(size_t count);
    void shrink_to_fit();
    void swap(CssNodeList& other) noexcept { std::swap(m_head, other.m_head); }

private:
    static constexpr uintptr_t kRoomTag = 1;            // in the head: it points to room
    static constexpr uint32_t kHeadCounts[2] = {0, 1};  // the count of a list without room
    // The count and capacity before the room's items.
    struct Room {
        uint32_t size;
        uint32_t capacity;
    };

    bool HasRoom() const { return (reinterpret_cast<uintptr_t>(m_head) & kRoomTag) != 0; }
    Room* GetRoom() const { return reinterpret_cast<Room*>(reinterpret_cast<uintptr_t>(m_head) & ~kRoomTag); }
    static css_node_tag** RoomItems(Room* room) { return reinterpret_cast<css_node_tag**>(room + 1); }
    void SetRoom(Room* room) {
        m_head = reinterpret_cast<css_node_tag*>(reinterpret_cast<uintptr_t>(room) | kRoomTag);
    }
    // Whether the head can hold the node: not null, and not read as room.
    static bool Fits(const css_node_tag* node) {
        return node && (reinterpret_cast<uintptr_t>(node) & kRoomTag) == 0;
    }
    // The list's room, taken when there is none or it holds fewer than count (with grow,
    // doubling to get there); the items move into it.
    Room* RoomFor(size_t count, bool grow);
    void FreeRoom() noexcept;

    css_node_tag* m_head = nullptr;  // null, the lone item, or with kRoomTag the room
};

static_assert(sizeof(CssNodeList) == 8, "CssNodeList is meant to be 8 bytes");

inline bool operator==(const CssNodeList& a, const CssNodeList& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
