#include "views/model/ValueEditColourList.h"

#include <algorithm>
#include <cstring>

#include "core/base/StringHelpers.h"
#include "css/CssWriter.h"
#include "views/model/TextCompare.h"

namespace views {

bool ParameterAccepts(const CssOption* parameter, int32_t type) {
    if (!parameter)
        return false;
    for (const auto& pattern : parameter->values)
        for (const auto* word : pattern->tokens)
            if (word->type == type)
                return true;
    return false;
}

CCSSGridCtrlPropertyCtrlColorModel::CCSSGridCtrlPropertyCtrlColorModel(
    IValueEditorLink& editor, IColourPicker* picker, std::shared_ptr<const CssColorList> colours,
    const CssOption* parameter, const std::vector<css_attribute_part_tag>& documentColours)
    : m_editor(editor), m_picker(picker), m_colours(std::move(colours)) {
    Add(kPickColor);
    if (ParameterAccepts(parameter, CSS_VALUE_INHERIT))
        Add(kInherit);
    if (ParameterAccepts(parameter, CSS_VALUE_AUTO))
        Add(kAuto);
    Add(kTransparent);
    if (!documentColours.empty()) {
        AddSeparator();
        for (const auto& token : documentColours) {
            if (!IsCssColorKind(token.type) || token.type == CSS_VALUE_TRANSPARENT)
                continue;
            const std::string text = FormatCssValueToken(&token);
            if (token.type == CSS_VALUE_NAMED_COLOR) {
                if (const CssColorEntry* found = FindCssColor(m_colours.get(), text, false))
                    Add(kColour, found->name, static_cast<uint32_t>(found->color), true);
            } else {
                Add(kColour, text, ParseCssColor(text), true);
            }
        }
    }
    AddSeparator();
    if (m_colours)
        for (const auto& colour : m_colours->entries)
            Add(kColour, colour->name, static_cast<uint32_t>(colour->color), true);
    // Lower groups first; in a group entries without a colour first, then by name byte by byte.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.hasRecord != b.hasRecord)
            return !a.hasRecord;
        if (!a.hasRecord)
            return false;
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    m_selection = 0;  // "Pick Color..."
}

void CCSSGridCtrlPropertyCtrlColorModel::Add(EntryKind kind, std::string name, uint32_t colour,
                                             bool hasRecord) {
    m_entries.push_back(Entry{kind, hasRecord, std::move(name), colour, m_nextGroup});
}

void CCSSGridCtrlPropertyCtrlColorModel::AddSeparator() {
    ++m_nextGroup;
    Add(kSeparator);
    ++m_nextGroup;
}

std::string CCSSGridCtrlPropertyCtrlColorModel::Label(const Entry& entry) {
    switch (entry.kind) {
        case kPickColor:
            return "Pick Color...";
        case kColour:
            return entry.name;
        case kInherit:
            return "inherit";
        case kTransparent:
            return "transparent";
        case kAuto:
            return "auto";
        case kSeparator:
            break;
    }
    return std::string();
}

uint32_t CCSSGridCtrlPropertyCtrlColorModel::SwatchColour(const Entry& entry) const {
    switch (entry.kind) {
        case kColour:
            return entry.colour;
        case kPickColor:
        case kAuto:
            return m_currentColour;
        default:
            return 0xFFFFFFFF;
    }
}

int CCSSGridCtrlPropertyCtrlColorModel::FindPrefix(const std::string& text) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.kind == kPickColor || entry.kind == kSeparator)
            continue;
        if (StartsWithNoCase(Label(entry), text))
            return static_cast<int>(i);
    }
    return -1;
}

bool CCSSGridCtrlPropertyCtrlColorModel::SetCurrentColour(uint32_t colour) {
    if (colour == m_currentColour)
        return false;
    m_currentColour = colour;
    return true;
}

std::string CCSSGridCtrlPropertyCtrlColorModel::FormatHexColour(uint32_t colour) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "#";
    for (int shift : {0, 8, 16}) {
        const unsigned byte = (colour >> shift) & 0xFF;
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

void CCSSGridCtrlPropertyCtrlColorModel::OnSelectionChanged(int index) {
    m_selection = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
    RunSelectionAction();
}

void CCSSGridCtrlPropertyCtrlColorModel::RunSelectionAction() {
    if (m_selection < 0 || !m_editor.HasWindow())
        return;
    const Entry entry = m_entries[m_selection];
    switch (entry.kind) {
        case kPickColor: {
            const std::optional<uint32_t> chosen =
                m_picker ? m_picker->PickColour(m_currentColour) : std::nullopt;
            // The edit may have ended while the dialog was open.
            if (!m_editor.HasWindow())
                return;
            if (chosen)
                m_editor.InsertChosenWord(FormatHexColour(*chosen));
            else
                m_selection = -1;
            break;
        }
        case kColour:
        case kInherit:
        case kTransparent:
        case kAuto:
            m_editor.InsertChosenWord(Label(entry));
            break;
        case kSeparator:
            break;
    }
}

void CCSSGridCtrlPropertyCtrlColorModel::OnControlUpdate() {
    std::string text = m_editor.GetCaretText();
    base::Trim(text);
    m_selection = text.empty() ? -1 : FindPrefix(text);
}

void CCSSGridCtrlPropertyCtrlColorModel::OnAcceptSelection() {
    if (m_selection < 0)
        return;
    const Entry entry = m_entries[m_selection];
    if (entry.kind == kColour && entry.hasRecord)
        m_editor.InsertChosenWord(entry.name);
}

bool CCSSGridCtrlPropertyCtrlColorModel::OnNav(int direction) {
    if (m_selection < 0 || (direction != -1 && direction != 1))
        return false;
    const int next = m_selection + direction;
    if (next < 0 || next >= static_cast<int>(m_entries.size()))
        return false;
    m_selection = next;
    RunSelectionAction();
    return true;
}

}  // namespace views
