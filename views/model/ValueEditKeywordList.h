// The keyword list helper: one sorted entry per pattern of a parameter (its keywords, "url( )"
// for a url), prefix search and keyboard moves that insert the selection.
#pragma once

#include <string>
#include <vector>

#include "views/model/ValueHelper.h"

class CCSSGridCtrlPropertyCtrlListBoxModel : public IValueHelper {
public:
    explicit CCSSGridCtrlPropertyCtrlListBoxModel(IValueEditorLink& editor) : m_editor(editor) {}

    Kind GetKind() const override { return Kind::Keyword; }
    void OnControlUpdate() override;
    void OnAcceptSelection() override;
    bool OnNav(int direction) override;

    // Empties the list and fills it for the parameter.
    void Fill(const CssOption* parameter);
    const CssOption* FilledFor() const { return m_parameter; }
    const std::vector<std::string>& Entries() const { return m_entries; }
    int Selection() const { return m_selection; }
    // The first entry beginning with text, ignoring case (-1 when none or text is empty).
    int FindPrefix(const std::string& text) const;
    void SelectPrefix(const std::string& text) { m_selection = FindPrefix(text); }

    // The user selected an entry: it is inserted. A double click also moves to the next word.
    void OnSelectionChanged(int index);
    void OnDoubleClick(int index);

private:
    void InsertSelection();

    IValueEditorLink& m_editor;
    const CssOption* m_parameter = nullptr;  // in the editor's catalogue snapshot
    std::vector<std::string> m_entries;
    int m_selection = -1;
};
