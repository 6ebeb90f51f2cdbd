// Shared by the Editor page's window tests: scripted answers to the page's questions, and the
// grid driven through its model as the window's editor would (select, edit, type, end).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "views/model/CCSSEditViewModel.h"

namespace edittest {

class ScriptedEditPrompts : public IEditViewPrompts {
public:
    Answer AskSaveChanges() override {
        ++saveQuestions;
        if (during)
            during();
        if (answers.empty())
            return Answer::Cancel;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool AskReloadChanged(const std::string& file) override {
        reloadQuestions.push_back(file);
        return reload;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    std::deque<Answer> answers;
    // Runs while the save question is asked (a prompt's own event loop).
    std::function<void()> during;
    int saveQuestions = 0;
    std::vector<std::string> reloadQuestions;
    bool reload = false;
    std::vector<std::string> errors;
};

// Every row's caption, depth first, joined by '|'.
inline void AppendCaptions(const CCSSGridCtrlPropertyBase::RowList& rows, std::string& out) {
    for (const auto& row : rows) {
        out += (out.empty() ? "" : "|") + row->GetName();
        AppendCaptions(row->GetSubRows(), out);
    }
}
inline std::string Captions(const CCSSGridModel& grid) {
    std::string out;
    AppendCaptions(grid.Tree().Rows(), out);
    return out;
}

// The declaration row of property in the rule row captioned selector (at any depth).
inline CCSSGridCtrlPropertyBase* FindDeclarationIn(const CCSSGridCtrlPropertyBase::RowList& rows,
                                                   const std::string& selector, const std::string& property) {
    for (const auto& row : rows) {
        if (row->Kind() == GridRowKind::Rule && row->GetName() == selector)
            for (const auto& child : row->GetSubRows())
                if (child->Kind() == GridRowKind::Declaration && child->GetName() == property)
                    return child.get();
        if (CCSSGridCtrlPropertyBase* found = FindDeclarationIn(row->GetSubRows(), selector, property))
            return found;
    }
    return nullptr;
}
inline CCSSGridCtrlPropertyBase* FindDeclaration(const CCSSGridModel& grid, const std::string& selector,
                                                 const std::string& property) {
    return FindDeclarationIn(grid.Tree().Rows(), selector, property);
}
inline CCSSGridCtrlPropertyBase* FindRule(const CCSSGridCtrlPropertyBase::RowList& rows,
                                          const std::string& selector) {
    for (const auto& row : rows) {
        if (row->Kind() == GridRowKind::Rule && row->GetName() == selector)
            return row.get();
        if (CCSSGridCtrlPropertyBase* found = FindRule(row->GetSubRows(), selector))
            return found;
    }
    return nullptr;
}

// Selects the declaration, opens its value's editor (unless open) and types value; commit ends
// the edit with it.
inline bool TypeValue(CCSSGridModel& grid, const std::string& selector, const std::string& property,
                      const std::string& value, bool commit) {
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(FindDeclaration(grid, selector, property));
    if (!row)
        return false;
    // The value part, as a click on the value column starts it.
    if (grid.Edit().EditRow() != row) {
        grid.SetCurSel(row);
        if (!grid.EditValuePart(row))
            return false;
    }
    grid.Edit().SetText(value);
    if (commit)
        grid.EndEditItem(true);
    return true;
}

}  // namespace edittest
