// The completion list of property names: the names sharing the typed text up to its last '-',
// the best match selected. Every change of the selection made by the user or the keys is told
// to the owner, which inserts the selected text.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CAutoCompleteListBoxModel {
public:
    explicit CAutoCompleteListBoxModel(std::function<void()> onChanged) : m_onChanged(std::move(onChanged)) {}

    // Appends names; they are sorted once, at the next filter.
    void AddNames(const std::vector<std::string>& names);
    void Filter(const std::string& text);

    const std::vector<std::string>& Entries() const { return m_entries; }
    int Selection() const { return m_selection; }
    // Empty without a selection.
    std::string SelectedText() const;
    bool IsVisible() const { return m_visible; }

    // The user selected an entry.
    void OnSelectionChanged(int index);
    void OnAcceptSelection();
    // Up (-1) or Down (+1); true when the selection moved.
    bool OnNav(int direction);

private:
    void Notify();

    std::function<void()> m_onChanged;
    std::vector<std::string> m_names;
    bool m_unsorted = false;
    std::vector<std::string> m_entries;
    int m_selection = -1;
    bool m_visible = false;
};
