// The colours a document's declarations name, each text once (told apart without regard to
// case, the first spelling kept), in the order first met. Compact: a sheet may name tens of
// thousands of colours, so the texts lie in one string and the set is a table of indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DocumentColours {
public:
    struct Colour {
        int32_t type;           // the token's kind
        std::string_view text;  // valid until the collection changes
    };

    class Iterator {
    public:
        Iterator(const DocumentColours* colours, size_t at) : m_colours(colours), m_at(at) {}
        Colour operator*() const { return (*m_colours)[m_at]; }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        const DocumentColours* m_colours;
        size_t m_at;
    };

    // Adds the colour unless a text equal to it but for case is there; true when added.
    bool Add(int32_t type, std::string_view text);
    // Adds other's colours in their order, as Add does.
    void Append(const DocumentColours& other);
    void Clear();

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    Colour operator[](size_t i) const {
        const Entry& entry = m_entries[i];
        return {entry.type, std::string_view(m_texts).substr(entry.offset, entry.length)};
    }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_entries.size()); }

private:
    struct Entry {
        uint32_t offset;
        uint32_t length;
        int32_t type;
    };

    static size_t Hash(std::string_view text);
    bool Equal(const Entry& entry, std::string_view text) const;
    void Grow();

    std::string m_texts;
    std::vector<Entry> m_entries;
    // Open addressing: an entry's index plus one, or 0 for an empty slot; at most half full.
    std::vector<uint32_t> m_slots;
};
