/*
 * Keeps a pool of names, sorted lazily, and on each Filter rebuilds the visible entries and picks
 * a selection index, where -1 means none. Selection changes from the list or the arrow keys go to
 * the owner's callback.
 */
#include "views/model/CompletionList.h"

#include <algorithm>

#include "views/model/TextCompare.h"

void CAutoCompleteListBoxModel::AddNames(const std::vector<std::string>& names) {
    m_names.insert(m_names.end(), names.begin(), names.end());
    m_unsorted = true;
}

void CAutoCompleteListBoxModel::Filter(const std::string& text) {
    if (m_unsorted) {
        std::sort(m_names.begin(), m_names.end());
        m_unsorted = false;
    }
    m_entries.clear();
    m_selection = -1;
    // The prefix ends at the last '-': for «border-to» it is «border-», so every «border-…» name
    // stays listed.
    const size_t dash = text.rfind('-');
    const std::string prefix = dash == std::string::npos ? text : text.substr(0, dash + 1);
    for (const auto& name : m_names)
        if (StartsWithNoCase(name, prefix))
            m_entries.push_back(name);
    // An exact match, ignoring case, wins. Failing that, the first entry that starts with the
    // whole text is picked; otherwise nothing is selected.
    for (size_t i = 0; i < m_entries.size() && m_selection < 0; ++i)
        if (EqualsNoCase(m_entries[i], text))
            m_selection = static_cast<int>(i);
    for (size_t i = 0; i < m_entries.size() && m_selection < 0; ++i)
        if (StartsWithNoCase(m_entries[i], text))
            m_selection = static_cast<int>(i);
    m_visible = !m_entries.empty();
}

std::string CAutoCompleteListBoxModel::SelectedText() const {
    return m_selection >= 0 ? m_entries[m_selection] : std::string();
}

void CAutoCompleteListBoxModel::Notify() {
    if (m_onChanged)
        m_onChanged();
}

void CAutoCompleteListBoxModel::OnSelectionChanged(int index) {
    m_selection = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
    Notify();
}

void CAutoCompleteListBoxModel::OnAcceptSelection() {
    Notify();
}

bool CAutoCompleteListBoxModel::OnNav(int direction) {
    if (direction != -1 && direction != 1)
        return false;
    const int count = static_cast<int>(m_entries.size());
    if (m_selection < 0) {
        // With nothing selected, Down picks the first entry and Up the last; on an empty list both
        // leave -1. This returns false, since no move from one entry to another took place.
        m_selection = direction > 0 ? (count > 0 ? 0 : -1) : count - 1;
        Notify();
        return false;
    }
    const int next = m_selection + direction;
    // At either end the selection stays and no notification is sent.
    if (next < 0 || next >= count)
        return false;
    m_selection = next;
    Notify();
    return true;
}
