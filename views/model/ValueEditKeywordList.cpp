/*
 * Builds and drives the keyword list shown under the value editor. Fill turns each pattern of a
 * parameter into one space-joined entry and sorts the entries. Prefix search, list clicks and
 * keyboard moves then choose an entry, and the entry is written back through the editor link,
 * which may also move the caret to the next word.
 */
#include "views/model/ValueEditKeywordList.h"

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "views/model/TextCompare.h"

void CCSSGridCtrlPropertyCtrlListBoxModel::Fill(const CssOption* parameter) {
    m_parameter = parameter;
    m_entries.clear();
    m_selection = -1;
    if (!parameter)
        return;
    // Only word and url tokens go into an entry, so a pattern with neither type adds no entry at
    // all.
    for (const auto& pattern : parameter->values) {
        std::string entry;
        for (const auto* word : pattern->tokens) {
            if (word->type != CSS_VALUE_WORD && word->type != CSS_VALUE_URL)
                continue;
            if (!entry.empty())
                entry += ' ';
            entry += word->type == CSS_VALUE_URL ? std::string("url( )") : word->text;
        }
        if (!entry.empty())
            m_entries.push_back(std::move(entry));
    }
    // A sorted list box: case-insensitive, ties in byte order so the order is fixed.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const std::string& a, const std::string& b) {
        // Entries are compared on their lowercased copies first. For example "Auto" and "auto" tie
        // there, and the byte comparison then puts "Auto" first because 'A' is below 'a'.
        const std::string fa = base::ToLowerCopy(a), fb = base::ToLowerCopy(b);
        return fa != fb ? fa < fb : a < b;
    });
}

int CCSSGridCtrlPropertyCtrlListBoxModel::FindPrefix(const std::string& text) const {
    if (text.empty())
        return -1;
    // The search runs in sorted order, so the first alphabetical match wins. For example "bo"
    // picks "bold" over "bolder".
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (StartsWithNoCase(m_entries[i], text))
            return static_cast<int>(i);
    return -1;
}

void CCSSGridCtrlPropertyCtrlListBoxModel::InsertSelection() {
    if (m_selection >= 0 && m_selection < static_cast<int>(m_entries.size()))
        m_editor.InsertChosenWord(std::string(m_entries[m_selection]));
}

void CCSSGridCtrlPropertyCtrlListBoxModel::OnSelectionChanged(int index) {
    // An index outside the entries clears the selection, and InsertSelection then inserts nothing.
    m_selection = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
    // The entry is written into the text only while the editor still has its window.
    if (m_editor.HasWindow())
        InsertSelection();
}

void CCSSGridCtrlPropertyCtrlListBoxModel::OnDoubleClick(int index) {
    m_selection = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
    if (!m_editor.HasWindow())
        return;
    InsertSelection();
    // After a double click the caret moves on to the next word, so the next pick starts there.
    m_editor.NextWord(false);
}

void CCSSGridCtrlPropertyCtrlListBoxModel::OnControlUpdate() {
    // The text from the caret word to the end is trimmed and used as the prefix, so the selection
    // follows what is typed without inserting anything.
    std::string text = m_editor.GetCaretText();
    base::Trim(text);
    m_selection = FindPrefix(text);
}

void CCSSGridCtrlPropertyCtrlListBoxModel::OnAcceptSelection() {
    InsertSelection();
}

bool CCSSGridCtrlPropertyCtrlListBoxModel::OnNav(int direction) {
    // Only single steps up or down are handled; any other value leaves the selection unchanged.
    if (direction != -1 && direction != 1)
        return false;
    const int count = static_cast<int>(m_entries.size());
    if (m_selection < 0) {
        // With nothing selected, down picks the first entry and up picks the last. For example, 3
        // entries going up gives 2. An empty list stays at -1 either way. The call reports false
        // even though it inserted an entry.
        m_selection = direction > 0 ? (count > 0 ? 0 : -1) : count - 1;
        InsertSelection();
        return false;
    }
    const int next = m_selection + direction;
    // At either end the selection stays where it is and false is returned, so the caller can
    // handle the key itself.
    if (next < 0 || next >= count)
        return false;
    m_selection = next;
    InsertSelection();
    return true;
}
