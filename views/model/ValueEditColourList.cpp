/*
 * Builds and drives the value editor's colour helper list. The constructor fills EntryList's front
 * and back vectors around a shared SortedDocumentColours, whose entries EntryList makes on demand
 * from one combined index. Window selection changes, arrow moves and typed text update
 * m_selection. Selecting or moving runs the entry's action through the editor link, either
 * inserting a word or opening the colour picker.
 */
#include "views/model/ValueEditColourList.h"

#include <algorithm>
#include <cstring>

#include "core/base/StringHelpers.h"
#include "css/CssWriter.h"
#include "views/model/TextCompare.h"

// True when any token of any value pattern of the parameter has the type, and a null parameter
// accepts nothing.
bool ParameterAccepts(const CssOption* parameter, int32_t type) {
    if (!parameter)
        return false;
    for (const auto& pattern : parameter->values)
        for (const auto* word : pattern->tokens)
            if (word->type == type)
                return true;
    return false;
}

// The index runs across front, document and back in turn. With 7 front entries and 100 document
// colours, index 7 is document colour 0 and index 107 is back entry 0. Document entries are built
// here, with records, in the document group.
CCSSGridCtrlPropertyCtrlColorModel::Entry CCSSGridCtrlPropertyCtrlColorModel::EntryList::operator[](
    size_t i) const {
    if (i < m_front.size())
        return m_front[i];
    i -= m_front.size();
    if (i < DocumentCount())
        return Entry{kColour, true, std::string(m_document->Label(i)), m_document->Colour(i),
                     m_documentGroup};
    return m_back[i - DocumentCount()];
}

std::string_view CCSSGridCtrlPropertyCtrlColorModel::EntryList::LabelAt(size_t i) const {
    if (i < m_front.size())
        return LabelOf(m_front[i]);
    i -= m_front.size();
    if (i < DocumentCount())
        return m_document->Label(i);
    return LabelOf(m_back[i - DocumentCount()]);
}

CCSSGridCtrlPropertyCtrlColorModel::EntryKind CCSSGridCtrlPropertyCtrlColorModel::EntryList::KindAt(
    size_t i) const {
    if (i < m_front.size())
        return m_front[i].kind;
    i -= m_front.size();
    return i < DocumentCount() ? kColour : m_back[i - DocumentCount()].kind;
}

CCSSGridCtrlPropertyCtrlColorModel::CCSSGridCtrlPropertyCtrlColorModel(
    IValueEditorLink& editor, IColourPicker* picker, std::shared_ptr<const CssColorList> colours,
    const CssOption* parameter, std::shared_ptr<const SortedDocumentColours> documentColours)
    : m_editor(editor), m_picker(picker), m_colours(std::move(colours)) {
    // The fixed entries lead: Pick Color first, then inherit and auto only when the parameter
    // accepts them, then transparent.
    std::vector<Entry>& front = m_entries.m_front;
    Add(front, kPickColor);
    if (ParameterAccepts(parameter, CSS_VALUE_INHERIT))
        Add(front, kInherit);
    if (ParameterAccepts(parameter, CSS_VALUE_AUTO))
        Add(front, kAuto);
    Add(front, kTransparent);
    // A document that names any colour has a group of its own, sorted by label (as it was made).
    std::vector<Entry>& named = documentColours && documentColours->Covered() > 0 ? m_entries.m_back : front;
    if (&named == &m_entries.m_back) {
        AddSeparator(front);
        m_entries.m_document = std::move(documentColours);
        m_entries.m_documentGroup = m_nextGroup;
    }
    AddSeparator(named);
    // Sorting starts past the separator, so only the named colours move.
    const size_t first = named.size();
    if (m_colours)
        for (const auto& colour : m_colours->entries)
            Add(named, kColour, colour->name, static_cast<uint32_t>(colour->color), true);
    // Named colours by name byte by byte.
    std::stable_sort(named.begin() + first, named.end(), [](const Entry& a, const Entry& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    m_selection = 0;  // "Pick Color..."
}

void CCSSGridCtrlPropertyCtrlColorModel::Add(std::vector<Entry>& to, EntryKind kind, std::string name,
                                             uint32_t colour, bool hasRecord) {
    to.push_back(Entry{kind, hasRecord, std::move(name), colour, m_nextGroup});
}

void CCSSGridCtrlPropertyCtrlColorModel::AddSeparator(std::vector<Entry>& to) {
    // The separator gets a group of its own, and the entries after it a new one: starting from
    // group 0, the separator takes 1 and the next entries take 2.
    ++m_nextGroup;
    Add(to, kSeparator);
    ++m_nextGroup;
}

std::string CCSSGridCtrlPropertyCtrlColorModel::Label(const Entry& entry) {
    return std::string(LabelOf(entry));
}

std::string_view CCSSGridCtrlPropertyCtrlColorModel::LabelOf(const Entry& entry) {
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
    return std::string_view();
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
    // A linear scan in list order through LabelAt, which copies no strings; Pick Color and
    // separators never match.
    for (size_t i = 0, count = m_entries.size(); i < count; ++i) {
        const EntryKind kind = m_entries.KindAt(i);
        if (kind == kPickColor || kind == kSeparator)
            continue;
        if (StartsWithNoCase(m_entries.LabelAt(i), text))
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
    // Bytes are written lowest first: 0x00336699 gives #996633.
    for (int shift : {0, 8, 16}) {
        const unsigned byte = (colour >> shift) & 0xFF;
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

void CCSSGridCtrlPropertyCtrlColorModel::OnSelectionChanged(int index) {
    // An out-of-range index clears the selection. Either way the action runs, so selecting an
    // entry inserts its word at once.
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
    // Empty text selects nothing; otherwise the first entry whose label starts with the trimmed
    // caret text is selected.
    m_selection = text.empty() ? -1 : FindPrefix(text);
}

void CCSSGridCtrlPropertyCtrlColorModel::OnAcceptSelection() {
    if (m_selection < 0)
        return;
    const Entry entry = m_entries[m_selection];
    // Only colours with a record insert on accept; document colours insert their label, which
    // operator[] puts in name.
    if (entry.kind == kColour && entry.hasRecord)
        m_editor.InsertChosenWord(entry.name);
}

bool CCSSGridCtrlPropertyCtrlColorModel::OnNav(int direction) {
    // Moves one step only, and only from an existing selection, and does not wrap; false tells the
    // caller no move was made. A step onto a separator selects it and runs nothing.
    if (m_selection < 0 || (direction != -1 && direction != 1))
        return false;
    const int next = m_selection + direction;
    if (next < 0 || next >= static_cast<int>(m_entries.size()))
        return false;
    m_selection = next;
    RunSelectionAction();
    return true;
}
