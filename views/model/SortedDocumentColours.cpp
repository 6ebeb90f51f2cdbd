/*
 * Turns a document's colours into label-and-value items sorted by label. The labels are packed
 * into one string, and each item points into it by offset and length. Make reuses the previous
 * list when nothing was added. It reads the whole collection again when the table changed or the
 * collection shrank. Otherwise it reads only the new colours and merges them into a copy of the
 * previous items.
 */
#include "views/model/SortedDocumentColours.h"

#include <algorithm>
#include <iterator>

#include "css/CssColors.h"
#include "css/CssWriter.h"

// Both items must index this object's m_labels, since their offsets mean nothing in another label
// string.
bool SortedDocumentColours::Less(const Item& a, const Item& b) const {
    const std::string_view x = std::string_view(m_labels).substr(a.offset, a.length);
    const std::string_view y = std::string_view(m_labels).substr(b.offset, b.length);
    // string_view compares as unsigned bytes.
    return x < y;
}

void SortedDocumentColours::ReadSorted(const DocumentColours& colours, size_t from, size_t to,
                                       std::vector<Item>& items) {
    css_attribute_part_tag token;
    for (size_t i = from; i < to; ++i) {
        const DocumentColours::Colour colour = colours[i];
        // Non-colour values and transparent give no entry, though Make still counts them as
        // covered.
        if (!IsCssColorKind(colour.type) || colour.type == CSS_VALUE_TRANSPARENT)
            continue;
        token.type = colour.type;
        token.text.assign(colour.text);
        const std::string text = FormatCssValueToken(&token);
        std::string_view label = text;
        uint32_t value = 0;
        if (colour.type == CSS_VALUE_NAMED_COLOR) {
            // A named colour shows the table's spelling and value, and one the table does not find
            // is dropped.
            const CssColorEntry* found = FindCssColor(m_table.get(), text, false);
            if (!found)
                continue;
            label = found->name;
            value = static_cast<uint32_t>(found->color);
        } else {
            value = ParseCssColor(text);
        }
        items.push_back({static_cast<uint32_t>(m_labels.size()), static_cast<uint32_t>(label.size()), value});
        m_labels.append(label);
    }
    // A stable sort keeps equal labels in document order: two "red" read at colours 3 and 9 stay 3
    // then 9.
    std::stable_sort(items.begin(), items.end(), [this](const Item& a, const Item& b) { return Less(a, b); });
}

std::shared_ptr<const SortedDocumentColours> SortedDocumentColours::Make(
    const DocumentColours& colours, std::shared_ptr<const CssColorList> table,
    const std::shared_ptr<const SortedDocumentColours>& previous) {
    if (previous && previous->m_table == table && previous->m_covered == colours.size())
        return previous;
    auto made = std::make_shared<SortedDocumentColours>();
    made->m_table = std::move(table);
    // With a different table, or a collection shorter than what previous covered, its items no
    // longer match, so everything is read again.
    if (!previous || previous->m_table != made->m_table || previous->m_covered > colours.size()) {
        made->ReadSorted(colours, 0, colours.size(), made->m_items);
    } else {
        // The labels so far stay where they are; the new ones, sorted, are merged in after their
        // equals, which came first in the document.
        made->m_labels = previous->m_labels;
        std::vector<Item> added;
        made->ReadSorted(colours, previous->m_covered, colours.size(), added);
        made->m_items.reserve(previous->m_items.size() + added.size());
        // Old items' offsets index made's copy of the labels exactly as they indexed previous's,
        // so one comparator serves both ranges.
        std::merge(previous->m_items.begin(), previous->m_items.end(), added.begin(), added.end(),
                   std::back_inserter(made->m_items),
                   [&made = *made](const Item& a, const Item& b) { return made.Less(a, b); });
    }
    made->m_covered = colours.size();
    return made;
}
