/*
 * Fills ThemeResources from the fixed ThemeValues, turning each colour value into a wxColour or
 * brush through ColorRefToWx. It also sizes the text font and measures its height on a screen DC,
 * which is why it can only run after the toolkit has started.
 */
#include "controls/ThemeResources.h"

#include <wx/dcscreen.h>
#include <wx/settings.h>

#include "controls/ExtendedMessageBox.h"

namespace controls {

namespace {

// The values map field by field onto RowColors: plain text and background first, then the selected
// text and background, then the frame.
RowColors MakeRow(const RowColorValues& values) {
    return {ColorRefToWx(values.text), wxBrush(ColorRefToWx(values.normal)),
            ColorRefToWx(values.selectedText), wxBrush(ColorRefToWx(values.selected)),
            ColorRefToWx(values.frame)};
}

}  // namespace

void ThemeResources::Create() {
    using V = ThemeValues;
    backgroundBrush = wxBrush(ColorRefToWx(V::kBackground));
    disabledRowBrush = wxBrush(ColorRefToWx(V::kDisabledRow));
    groupBrush = wxBrush(ColorRefToWx(V::kGroup));
    textColor = ColorRefToWx(V::kText);
    groupTextColor = ColorRefToWx(V::kGroupText);
    lineColor = ColorRefToWx(V::kLine);

    // The regular user-interface font, 18 pixels high, default weight, upright.
    textFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // A width of 0 lets the toolkit pick the width that matches the requested pixel height.
    textFont.SetPixelSize(wxSize(0, V::kTextFontHeight));
    textFont.SetWeight(wxFONTWEIGHT_NORMAL);
    textFont.SetStyle(wxFONTSTYLE_NORMAL);
    wxScreenDC dc;
    dc.SetFont(textFont);
    // The height is measured, not taken from the value set, because the actual height depends on
    // the font the system supplies.
    textHeight = dc.GetTextExtent("X").GetHeight();

    frameWidth = V::kFrameWidth;
    treeRootBackground = ColorRefToWx(V::kTreeRootBackground);
    treeRootText = ColorRefToWx(V::kTreeRootText);
    treeFolderText = ColorRefToWx(V::kTreeFolderText);
    treeLeafBackground = ColorRefToWx(V::kTreeLeafBackground);
    treeSelectedBackground = ColorRefToWx(V::kTreeSelectedBackground);
    treeLeafText = ColorRefToWx(V::kTreeLeafText);
    treeSelectedText = ColorRefToWx(V::kTreeSelectedText);
    commentColors = MakeRow(V::kComment);
    ruleColors = MakeRow(V::kRule);
    declarationColors = MakeRow(V::kDeclaration);
    addRowColors = MakeRow(V::kAddRow);
    // After MakeRow, the add row's text colour is replaced by a grey level, while its other
    // colours stay from kAddRow.
    addRowColors.text = ColorRefToWx(GreyLevel(0.25f));
    urlColor = ColorRefToWx(V::kUrl);
    swatchOutlineColor = ColorRefToWx(V::kSwatchOutline);
    // Set last, so IsCreated is only true once every field has been filled.
    m_created = true;
}

}  // namespace controls
