// The document's colours as the colour list shows them: each with its label (a named colour's
// name as the colour table spells it, else the value as written) and its colour, sorted by label
// byte by byte, equal labels in the document's order. Made once for a collection and extended by
// the colours added since, so that the list opens without reading the whole document again.
// Immutable once made: shared by the lists that show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "views/model/DocumentColours.h"

struct CssColorList;

class SortedDocumentColours {
public:
    // The colours of colours, read with table (may be null). previous, when it was made from the
    // first colours of the same collection with the same table, is extended by the rest only.
    static std::shared_ptr<const SortedDocumentColours> Make(
        const DocumentColours& colours, std::shared_ptr<const CssColorList> table,
        const std::shared_ptr<const SortedDocumentColours>& previous = nullptr);

    size_t size() const { return m_items.size(); }
    std::string_view Label(size_t i) const {
        return std::string_view(m_labels).substr(m_items[i].offset, m_items[i].length);
    }
    uint32_t Colour(size_t i) const { return m_items[i].colour; }
    // The colours of the collection read (those that show no entry, transparent among them,
    // counted): a collection that names any colour has a group of its own in the list.
    size_t Covered() const { return m_covered; }
    const CssColorList* Table() const { return m_table.get(); }

private:
    struct Item {
        uint32_t offset;
        uint32_t length;
        uint32_t colour;
    };
    // Reads colours [from, to) into items (labels appended to m_labels), sorted.
    void ReadSorted(const DocumentColours& colours, size_t from, size_t to, std::vector<Item>& items);
    bool Less(const Item& a, const Item& b) const;

    std::shared_ptr<const CssColorList> m_table;
    std::string m_labels;
    std::vector<Item> m_items;
    size_t m_covered = 0;
};
