// Paints the property grid's rows: groups, declarations with their value tokens and colour
// swatches, expand boxes, disabled rows and the frame around the selected row, in the theme's
// colours. It reports which captions and values it had to cut, for the grid's tooltips.
#pragma once

#include <wx/dc.h>

#include <string>
#include <unordered_map>

#include "controls/ThemeResources.h"
#include "views/model/CCSSGridModel.h"
#include "views/model/GridLayout.h"

struct CssColorList;

namespace views {

class CGridPainter {
public:
    struct Cut {
        bool name = false;
        bool value = false;
    };
    using CutMap = std::unordered_map<const CCSSGridCtrlPropertyBase*, Cut>;
    // Texts start this far inside their cells (declarations 2 pixels further).
    static constexpr int kTextMargin = 3;

    CGridPainter(const controls::ThemeResources& theme, const wxFont& font, const wxFont& boldFont)
        : m_theme(theme), m_font(font), m_bold(boldFont) {}

    // Paints the client area; the row under the in-place editor gets no selection frame.
    void Paint(wxDC& dc, const CCSSGridModel& model, const CGridLayout& layout, const wxSize& client,
               CutMap& cuts);

    // The colours of the row's kind.
    const controls::RowColors& ColorsOf(const CCSSGridCtrlPropertyBase* row) const;
    // The head of text that can show in width pixels (no character is narrower than a pixel),
    // cut on a character boundary; all of it when it is that short.
    static std::string FittingHead(const std::string& text, int width);
    // The longest text (in characters) handed to the toolkit to measure or draw so far.
    size_t LongestMeasured() const { return m_longestMeasured; }
    // The row is shown in its selected colours (a comment line follows its comment).
    static bool IsSelected(const CCSSGridCtrlPropertyBase* row, const CCSSGridCtrlPropertyBase* selected);

private:
    void PaintGroupRow(wxDC& dc, const CCSSGridCtrlPropertyBase* row, const CCSSGridModel& model,
                       const CGridLayout& layout, Cut& cut);
    void PaintDeclaration(wxDC& dc, const CCSSGridCtrlPropertyValue* row, const CCSSGridModel& model,
                          const CGridLayout& layout, Cut& cut);
    void FillBackground(wxDC& dc, const CCSSGridCtrlPropertyBase* row, const CCSSGridModel& model,
                        const GridRect& rect, int rowHeight);
    // Draws text in rect, vertically centred, cut with an ellipsis; true when it was cut. Only the
    // head that can fit is measured and drawn.
    bool DrawText(wxDC& dc, const std::string& text, const wxRect& rect, int* drawnWidth = nullptr);
    void DrawStrike(wxDC& dc, const wxRect& textRect, int textWidth, const wxColour& colour);
    // The value's tokens from the left; true when one did not fit.
    bool DrawValue(wxDC& dc, const css_attribute_tag* declaration, const wxRect& area, const wxColour& text,
                   const CssColorList* colours);
    // text: the token as written.
    void DrawSwatch(wxDC& dc, const css_attribute_part_tag* token, const std::string& text,
                    const wxRect& swatch, const CssColorList* colours);
    void DrawSelectionFrame(wxDC& dc, const CCSSGridCtrlPropertyBase* row, const CGridLayout& layout,
                            const wxSize& client);

    const controls::ThemeResources& m_theme;
    wxFont m_font;
    wxFont m_bold;
    size_t m_longestMeasured = 0;
};

}  // namespace views
