// The brushes, colours and font that give the Editor and Files pages, the property grid and the
// files tree their look. The application owns the one instance; it starts empty and Create fills
// it once the toolkit has started. Everything else only reads it, on the user-interface thread.
#pragma once

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/font.h>

#include "controls/model/ThemeValues.h"

namespace controls {

struct RowColors {
    wxColour text;
    wxBrush normal;
    wxColour selectedText;
    wxBrush selected;
    wxColour frame;
};

class ThemeResources {
public:
    ThemeResources() = default;

    // Makes every object and value; again after a first call it replaces them.
    void Create();
    bool IsCreated() const { return m_created; }

    wxBrush backgroundBrush;
    wxBrush disabledRowBrush;
    wxBrush groupBrush;
    wxColour textColor;
    wxColour groupTextColor;
    wxColour lineColor;
    wxFont textFont;
    int textHeight = 0;  // pixels: the height of "X" in textFont
    int frameWidth = 0;
    wxColour treeRootBackground;
    wxColour treeRootText;
    wxColour treeFolderText;
    wxColour treeLeafBackground;
    wxColour treeSelectedBackground;
    wxColour treeLeafText;
    wxColour treeSelectedText;
    RowColors commentColors;
    RowColors ruleColors;
    RowColors declarationColors;
    RowColors addRowColors;
    wxColour urlColor;
    wxColour swatchOutlineColor;

private:
    bool m_created = false;
};

}  // namespace controls
