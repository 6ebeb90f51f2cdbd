// The colour list helper's content and actions: "Pick Color...", inherit, auto, transparent,
// the document's colours and the named colours, with prefix search and keyboard moves. The
// window draws the entries from Entries() and reports the user's selection changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "css/CssColors.h"
#include "views/model/ValueEditHost.h"
#include "views/model/ValueHelper.h"

namespace views {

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

    // parameter decides inherit and auto; documentColours are the grid's colour tokens.
    CCSSGridCtrlPropertyCtrlColorModel(IValueEditorLink& editor, IColourPicker* picker,
                                       std::shared_ptr<const CssColorList> colours,
                                       const CssOption* parameter,
                                       const std::vector<css_attribute_part_tag>& documentColours);

    Kind GetKind() const override { return Kind::Colour; }
    void OnControlUpdate() override;
    void OnAcceptSelection() override;
    bool OnNav(int direction) override;

    // The user selected an entry (-1: none).
    void OnSelectionChanged(int index);

    const std::vector<Entry>& Entries() const { return m_entries; }
    int Selection() const { return m_selection; }
    void SetSelection(int index) { m_selection = index; }
    // The first entry, in list order, whose label begins with text ignoring case; -1 when none.
    int FindPrefix(const std::string& text) const;
    // "Pick Color...", the colour's name, "inherit", "transparent", "auto"; empty for separators.
    static std::string Label(const Entry& entry);
    // The swatch of an entry: its colour, the current colour for "Pick Color..." and auto, white
    // otherwise (transparent is drawn crossed).
    uint32_t SwatchColour(const Entry& entry) const;

    uint32_t CurrentColour() const { return m_currentColour; }
    // True when the colour changed (the window repaints).
    bool SetCurrentColour(uint32_t colour);

    // "#RRGGBB" of a colour value.
    static std::string FormatHexColour(uint32_t colour);

private:
    void Add(EntryKind kind, std::string name = std::string(), uint32_t colour = 0, bool hasRecord = false);
    void AddSeparator();
    void RunSelectionAction();

    IValueEditorLink& m_editor;
    IColourPicker* m_picker;
    std::shared_ptr<const CssColorList> m_colours;
    std::vector<Entry> m_entries;
    int m_selection = -1;
    int m_nextGroup = 0;
    uint32_t m_currentColour = 0xFFFFFFFF;  // the window colour until the editor sets one
};

}  // namespace views
