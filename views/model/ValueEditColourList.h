// The colour list helper's content and actions: "Pick Color...", inherit, auto, transparent,
// the document's colours and the named colours, with prefix search and keyboard moves. The
// window draws the entries from Entries() and reports the user's selection changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "css/CssColors.h"
#include "views/model/SortedDocumentColours.h"
#include "views/model/ValueEditHost.h"
#include "views/model/ValueHelper.h"

class CCSSGridCtrlPropertyCtrlColorModel : public IValueHelper {
public:
    enum EntryKind { kPickColor = 1, kSeparator = 2, kColour = 3, kInherit = 4, kTransparent = 5, kAuto = 6 };
    struct Entry {
        EntryKind kind = kColour;
        bool hasRecord = false;  // a colour with its name and value
        std::string name;
        uint32_t colour = 0;
        int group = 0;
    };

    // The list in order: the entries before the document's colours, those (shared, not copied:
    // a sheet may name a million), then the rest.
    class EntryList {
    public:
        size_t size() const { return m_front.size() + DocumentCount() + m_back.size(); }
        Entry operator[](size_t i) const;
        // The entry's label without making the entry.
        std::string_view LabelAt(size_t i) const;
        EntryKind KindAt(size_t i) const;

    private:
        friend class CCSSGridCtrlPropertyCtrlColorModel;
        size_t DocumentCount() const { return m_document ? m_document->size() : 0; }
        std::vector<Entry> m_front;
        std::shared_ptr<const SortedDocumentColours> m_document;
        int m_documentGroup = 0;
        std::vector<Entry> m_back;
    };

    // parameter decides inherit and auto; documentColours (may be null) are the grid's colours.
    CCSSGridCtrlPropertyCtrlColorModel(IValueEditorLink& editor, IColourPicker* picker,
                                       std::shared_ptr<const CssColorList> colours,
                                       const CssOption* parameter,
                                       std::shared_ptr<const SortedDocumentColours> documentColours);

    Kind GetKind() const override { return Kind::Colour; }
    void OnControlUpdate() override;
    void OnAcceptSelection() override;
    bool OnNav(int direction) override;

    // The user selected an entry (-1: none).
    void OnSelectionChanged(int index);

    const EntryList& Entries() const { return m_entries; }
    int Selection() const { return m_selection; }
    void SetSelection(int index) { m_selection = index; }
    // The first entry, in list order, whose label begins with text ignoring case; -1 when none.
    int FindPrefix(const std::string& text) const;
    // "Pick Color...", the colour's name, "inherit", "transparent", "auto"; empty for separators.
    static std::string Label(const Entry& entry);
    // The same, valid while the entry is.
    static std::string_view LabelOf(const Entry& entry);
    // The swatch of an entry: its colour, the current colour for "Pick Color..." and auto, white
    // otherwise (transparent is drawn crossed).
    uint32_t SwatchColour(const Entry& entry) const;

    uint32_t CurrentColour() const { return m_currentColour; }
    // True when the colour changed (the window repaints).
    bool SetCurrentColour(uint32_t colour);

    // "#RRGGBB" of a colour value.
    static std::string FormatHexColour(uint32_t colour);

private:
    void Add(std::vector<Entry>& to, EntryKind kind, std::string name = std::string(), uint32_t colour = 0,
             bool hasRecord = false);
    void AddSeparator(std::vector<Entry>& to);
    void RunSelectionAction();

    IValueEditorLink& m_editor;
    IColourPicker* m_picker;
    std::shared_ptr<const CssColorList> m_colours;
    EntryList m_entries;
    int m_selection = -1;
    int m_nextGroup = 0;
    uint32_t m_currentColour = 0xFFFFFFFF;  // the window colour until the editor sets one
};
