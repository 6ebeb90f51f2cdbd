// A rule's children: a list of node pointers with a head of 16 bytes (a std::vector's is 24),
// read and changed as a std::vector of them. Room is taken as the list grows by doubling; the
// parser sizes a rule's list once, to what it holds.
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

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    css_node_tag*& operator[](size_t i) { return m_items[i]; }
    css_node_tag* operator[](size_t i) const { return m_items[i]; }
    css_node_tag*& at(size_t i);
    css_node_tag* at(size_t i) const;
    css_node_tag*& front() { return m_items[0]; }
    css_node_tag* front() const { return m_items[0]; }
    css_node_tag*& back() { return m_items[m_size - 1]; }
    css_node_tag* back() const { return m_items[m_size - 1]; }
    iterator begin() { return m_items; }
    iterator end() { return m_items + m_size; }
    const_iterator begin() const { return m_items; }
    const_iterator end() const { return m_items + m_size; }

    void push_back(css_node_tag* node) {
        if (m_size == capacity())
            Reserve(m_size + 1, true);
        m_items[m_size++] = node;
    }
    iterator insert(const_iterator at, css_node_tag* node);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator from, const_iterator to);
    void clear() { m_size = 0; }
    void shrink_to_fit();
    void swap(CssNodeList& other) noexcept;

private:
    // Room for count nodes; with grow, room doubles to get there.
    void Reserve(size_t count, bool grow);
    void FreeRoom() noexcept;

    css_node_tag** m_items = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

static_assert(sizeof(CssNodeList) == 16, "CssNodeList is meant to be 16 bytes");

inline bool operator==(const CssNodeList& a, const CssNodeList& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
