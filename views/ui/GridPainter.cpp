/*
 * Paints the property grid from its model and layout. Paint clears the background, then draws each
 * visible row down to the client area's bottom. Declaration rows get name and value columns, and
 * all other rows get an expand box and a bold name. Each drawn row gets an entry in the caller's
 * cut map, marking its name or value as cut when it did not fit whole. The selection frame is
 * drawn last, over the rows.
 */
#include "views/ui/GridPainter.h"

#include <wx/control.h>
#include <wx/settings.h>

#include "controls/ExtendedMessageBox.h"
#include "css/CCSSParser.h"
#include "css/CssColors.h"
#include "css/CssWriter.h"
#include "views/ui/WideText.h"

namespace views {

namespace {

using Row = CCSSGridCtrlPropertyBase;

// Pen colour of the circle-with-slash mark for colours that cannot be resolved.
constexpr uint32_t kUnknownColourPen = 0x005353FF;

wxRect ToWx(const GridRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

bool NodeChainEnabled(const css_node_tag* node) {
    // A null node ends the walk, so a row without a node counts as enabled.
    for (; node; node = node->parent)
        if (!node->enabled)
            return false;
    return true;
}

bool IsInSelection(const Row* row) {
    // Only edit-group rows carry the selection flag, and every other kind reads as not selected.
    const auto* group = dynamic_cast<const CCSSGridCtrlPropertyBaseEditGroup*>(row);
    return group && group->m_bInSelection;
}

}  // namespace

const controls::RowColors& CGridPainter::ColorsOf(const Row* row) const {
    switch (row->Kind()) {
        case GridRowKind::Comment:
        case GridRowKind::SubComment:
            return m_theme.commentColors;
        case GridRowKind::Rule:
            return m_theme.ruleColors;
        case GridRowKind::Declaration:
            return m_theme.declarationColors;
        // Rows of other kinds, such as the add placeholders, use the add-row colours.
        default:
            return m_theme.addRowColors;
    }
}

bool CGridPainter::IsSelected(const Row* row, const Row* selected) {
    if (row == selected)
        return true;
    // A comment's line shares its parent's selection look, whether the parent is selected itself
    // or part of a selection.
    if (row->Kind() == GridRowKind::SubComment && row->GetParent())
        return row->GetParent() == selected || IsInSelection(row->GetParent());
    return false;
}

void CGridPainter::Paint(wxDC& dc, const CCSSGridModel& model, const CGridLayout& layout,
                         const wxSize& client, CutMap& cuts) {
    // The map is rebuilt on every paint, so it only describes rows drawn this time.
    cuts.clear();
    dc.SetBackground(m_theme.backgroundBrush);
    dc.Clear();
    const int rowHeight = layout.RowHeight();
    for (const CGridLayout::Line& line : layout.VisibleLines()) {
        const Row* row = line.row;
        const GridRect rect = layout.RowRect(row);
        // Lines come in top-down order, so the first one below the client area ends the loop.
        if (rect.top >= client.GetHeight())
            break;
        Cut& cut = cuts[row];
        if (row->Kind() == GridRowKind::Declaration)
            PaintDeclaration(dc, static_cast<const CCSSGridCtrlPropertyValue*>(row), model, layout, cut);
        else
            PaintGroupRow(dc, row, model, layout, cut);
        // The row's bottom line.
        dc.SetPen(wxPen(m_theme.lineColor));
        // For group rows the line starts after the expand-box column, one row height wide.
        dc.DrawLine(std::max(0, rect.left + (CGridLayout::IsGroupRow(row) ? rowHeight : 0)), rect.bottom - 1,
                    client.GetWidth(), rect.bottom - 1);
    }
    const Row* selected = model.Edit().Selected();
    // No frame is drawn around a row that is being edited or is not in the layout.
    if (selected && model.Edit().EditRow() != selected && layout.IndexOf(selected) >= 0)
        DrawSelectionFrame(dc, selected, layout, client);
}

void CGridPainter::FillBackground(wxDC& dc, const Row* row, const CCSSGridModel& model, const GridRect& rect,
                                  int rowHeight) {
    const controls::RowColors& colours = ColorsOf(row);
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Rule rows fill from x = 0. The disabled brush is used unless the rule and all its ancestor
    // nodes are enabled.
    if (row->Kind() == GridRowKind::Rule) {
        const wxBrush* brush = &m_theme.disabledRowBrush;
        if (NodeChainEnabled(row->GetCssNode()) && row->IsEnabled())
            brush =
                IsInSelection(row) || row == model.Edit().Selected() ? &colours.selected : &colours.normal;
        dc.SetBrush(*brush);
        dc.DrawRectangle(0, rect.top, rect.right, rect.Height());
        return;
    }
    // Comments, their lines and the placeholders: a strip right of the expand-box column.
    const int split = std::max(0, rect.left + rowHeight);
    dc.SetBrush(m_theme.backgroundBrush);
    dc.DrawRectangle(0, rect.top, split, rect.Height());
    dc.SetBrush(IsSelected(row, model.Edit().Selected()) ? colours.selected : colours.normal);
    dc.DrawRectangle(split, rect.top, rect.right - split, rect.Height());
}

void CGridPainter::PaintGroupRow(wxDC& dc, const Row* row, const CCSSGridModel& model,
                                 const CGridLayout& layout, Cut& cut) {
    const GridRect rect = layout.RowRect(row);
    const int rowHeight = layout.RowHeight();
    FillBackground(dc, row, model, rect, rowHeight);
    const controls::RowColors& colours = ColorsOf(row);
    const bool enabled = CCSSGridModel::IsRowEnabled(row);
    const bool selected = IsSelected(row, model.Edit().Selected());
    wxColour text = selected ? colours.selectedText : colours.text;
    if (!enabled)
        text = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);

    const GridRect box = layout.ExpandBoxRect(row);
    if (box.Height() > 0) {
        // Odd-sized so the plus lines sit exactly in the middle. A row height of 18 gives 9, and a
        // row height of 10 gives 6, rounded up to 7.
        const int size = std::min(9, rowHeight - 4) | 1;
        const int x = box.left + (box.Width() - size) / 2;
        const int y = box.top + (box.Height() - size) / 2;
        dc.SetPen(wxPen(text));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(x, y, size, size);
        dc.DrawLine(x + 2, y + size / 2, x + size - 2, y + size / 2);
        // The minus line is always drawn, and the vertical line that makes it a plus only when the
        // row is collapsed.
        if (!row->IsExpanded())
            dc.DrawLine(x + size / 2, y + 2, x + size / 2, y + size - 2);
    }

    const GridRect name = layout.NameRect(row);
    wxRect textRect = ToWx(name);
    textRect.Deflate(kTextMargin, 0);
    dc.SetFont(m_bold);
    dc.SetTextForeground(text);
    int width = 0;
    const bool comment = row->Kind() == GridRowKind::Comment || row->Kind() == GridRowKind::SubComment;
    const bool wasCut = DrawText(dc, row->GetName(), textRect, &width);
    // Comment names are never struck through and never recorded as cut.
    if (!comment) {
        cut.name = wasCut;
        if (!enabled)
            DrawStrike(dc, textRect, width, text);
    }
}

void CGridPainter::PaintDeclaration(wxDC& dc, const CCSSGridCtrlPropertyValue* row,
                                    const CCSSGridModel& model, const CGridLayout& layout, Cut& cut) {
    const GridRect rect = layout.RowRect(row);
    const controls::RowColors& colours = ColorsOf(row);
    const bool enabled = CCSSGridModel::IsRowEnabled(row);
    const bool selected = row == model.Edit().Selected();
    // Disabled wins over selected. The text colour, unlike on group rows, does not turn grey when
    // the row is disabled.
    const wxBrush& brush = !enabled ? m_theme.disabledRowBrush : selected ? colours.selected : colours.normal;
    const wxColour& text = selected ? colours.selectedText : colours.text;

    // The column left of the row belongs to the enclosing rules.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(m_theme.backgroundBrush);
    if (rect.left > 0)
        dc.DrawRectangle(0, rect.top, rect.left, rect.Height());

    const GridRect name = layout.NameRect(row);
    dc.SetBrush(brush);
    dc.DrawRectangle(name.left, name.top, name.Width(), name.Height());
    wxRect textRect = ToWx(name);
    textRect.Deflate(kTextMargin, 0);
    textRect.Offset(2, 0);
    dc.SetFont(m_font);
    dc.SetTextForeground(text);
    int width = 0;
    cut.name = DrawText(dc, row->GetName(), textRect, &width);
    if (!enabled)
        DrawStrike(dc, textRect, width, text);

    const GridRect value = layout.ValueRect(row);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(brush);
    dc.DrawRectangle(value.left, value.top, value.Width(), value.Height());
    dc.SetPen(wxPen(m_theme.lineColor));
    // The separator between the name and value columns.
    dc.DrawLine(layout.NameColumnWidth(), rect.top, layout.NameColumnWidth(), rect.bottom);
    wxRect area = ToWx(value);
    area.Deflate(kTextMargin, 0);
    area.Offset(2, 0);
    const css_attribute_tag* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
    const CCSSParser* document = model.GetDocument();
    // A value area too narrow to hold text is skipped and keeps its cut flag as it was.
    if (area.GetWidth() > 0)
        cut.value = DrawValue(dc, declaration, area, text, document ? document->colors : nullptr);
}

std::string CGridPainter::FittingHead(const std::string& text, int width) {
    // One character more than fits, so that a longer text still shows its ellipsis.
    const size_t characters = static_cast<size_t>(std::max(0, width)) + 1;
    size_t at = 0;
    for (size_t n = 0; at < text.size() && n < characters; ++n) {
        ++at;
        // Steps over UTF-8 continuation bytes so the cut never splits a character.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at >= text.size() ? text : text.substr(0, at);
}

bool CGridPainter::DrawText(wxDC& dc, const std::string& whole, const wxRect& rect, int* drawnWidth) {
    const std::string head = FittingHead(whole, rect.GetWidth());
    const wxString text = ToWx(head);
    // Tracks, in characters, the longest string measured in any paint.
    m_longestMeasured = std::max(m_longestMeasured, text.length());
    const wxSize extent = dc.GetTextExtent(text);
    // The text counts as cut when the head dropped characters or the measured text is wider than
    // the rect. Only then is it ellipsized to the rect's width.
    const bool cut = head.size() < whole.size() || extent.GetWidth() > rect.GetWidth();
    const wxString shown =
        cut ? wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(0, rect.GetWidth())) : text;
    const int y = rect.GetTop() + (rect.GetHeight() - extent.GetHeight()) / 2;
    wxDCClipper clip(dc, rect);
    dc.DrawText(shown, rect.GetLeft(), y);
    if (drawnWidth)
        *drawnWidth = std::min(extent.GetWidth(), rect.GetWidth());
    return cut;
}

void CGridPainter::DrawStrike(wxDC& dc, const wxRect& textRect, int textWidth, const wxColour& colour) {
    const int y = textRect.GetTop() + textRect.GetHeight() / 2 + 2;
    dc.SetPen(wxPen(colour, 1));
    // Starts 3 pixels into the text and runs 6 pixels past the measured width, a little below the
    // vertical middle.
    dc.DrawLine(textRect.GetLeft() + 3, y, textRect.GetLeft() + textWidth + 6, y);
}

bool CGridPainter::DrawValue(wxDC& dc, const css_attribute_tag* declaration, const wxRect& area,
                             const wxColour& text, const CssColorList* colours) {
    const int blank = dc.GetTextExtent(" ").GetWidth();
    const int right = area.GetRight() + 1;
    int x = area.GetLeft();
    // Draws one piece at x and advances x by the width drawn. It returns false when the piece was
    // cut, which ends the value.
    auto piece = [&](const std::string& s, const wxColour& colour) {
        dc.SetTextForeground(colour);
        int width = 0;
        const bool cut = DrawText(dc, s, wxRect(x, area.GetTop(), right - x, area.GetHeight()), &width);
        x += width;
        return !cut;
    };
    wxDCClipper clip(dc, area);
    for (const css_attribute_part_tag* token : declaration->parts) {
        // Returning true marks the value as cut, because tokens were left undrawn.
        if (x >= right)
            return true;
        if (token->type == CSS_VALUE_URL) {
            if (!piece("url(", m_theme.urlColor) || !piece(token->text, text) ||
                !piece(")", m_theme.urlColor))
                return true;
        } else if (IsCssColorKind(token->type)) {
            // The swatch is inset 4 pixels top and bottom, and twice as wide as it is high. An
            // area 20 high gives a 24 by 12 swatch.
            const int height = area.GetHeight() - 8;
            const int width = height * 2;
            // With no room for the swatch and a blank after it, the value is reported as cut.
            if (height <= 0 || x + width + blank > right)
                return true;
            const std::string shown = FormatCssValueToken(token);
            DrawSwatch(dc, token, shown, wxRect(x, area.GetTop() + 4, width, height), colours);
            x += width + blank;
            if (!piece(shown, text))
                return true;
        } else if (!piece(FormatCssValueToken(token), text)) {
            return true;
        }
        x += blank;
    }
    // Every token was drawn whole.
    return false;
}

void CGridPainter::DrawSwatch(wxDC& dc, const css_attribute_part_tag* token, const std::string& text,
                              const wxRect& swatch, const CssColorList* colours) {
    uint32_t colour = 0;
    // Named colours are looked up in the document's list, and transparent stays 0. Other colour
    // tokens are parsed from the formatted text.
    if (token->type == CSS_VALUE_NAMED_COLOR) {
        if (const CssColorEntry* entry = FindCssColor(colours, token->text, false))
            colour = static_cast<uint32_t>(entry->color);
    } else if (token->type != CSS_VALUE_TRANSPARENT) {
        colour = ParseCssColor(text);
    }
    dc.SetPen(wxPen(m_theme.swatchOutlineColor, 1));
    // Any value other than 0 fills the swatch with its low 24 bits, so the top byte has no effect.
    if (colour != 0) {
        dc.SetBrush(wxBrush(controls::ColorRefToWx(colour & 0x00FFFFFF)));
        dc.DrawRectangle(swatch);
        return;
    }
    dc.SetBrush(m_theme.declarationColors.normal);
    dc.DrawRectangle(swatch);
    const int l = swatch.GetLeft(), t = swatch.GetTop();
    const int r = swatch.GetRight() + 1, b = swatch.GetBottom() + 1;
    // Transparent shows as a cross over the row's normal colour.
    if (token->type == CSS_VALUE_TRANSPARENT) {
        dc.DrawLine(l, t, r - 1, b - 1);
        dc.DrawLine(r - 1, t, l, b - 1);
        return;
    }
    // A colour nobody knows: a circle with a slash.
    const int size = swatch.GetHeight();
    // The circle is as wide as the swatch is high, centred horizontally.
    const int cx = l + (swatch.GetWidth() - size) / 2;
    dc.SetPen(wxPen(controls::ColorRefToWx(kUnknownColourPen), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawEllipse(cx, t, size, size);
    dc.DrawLine(cx + size, t, cx, t + size);
}

void CGridPainter::DrawSelectionFrame(wxDC& dc, const Row* row, const CGridLayout& layout,
                                      const wxSize& client) {
    const GridRect rect = layout.RowRect(row);
    // A zero frame width in the theme is drawn as 1.
    const int pen = m_theme.frameWidth > 0 ? m_theme.frameWidth : 1;
    const int left = std::max(0, rect.left + (CGridLayout::IsGroupRow(row) ? layout.RowHeight() : 0));
    // Right and bottom are inset by the pen width so a thick frame stays inside the row and the
    // client area.
    const int right = client.GetWidth() - pen;
    const int top = rect.top;
    const int bottom = rect.bottom - pen;
    dc.SetPen(wxPen(ColorsOf(row).frame, pen));
    dc.DrawLine(left, top, right, top);
    // The sides stop one pixel short of each end, so the top and bottom lines alone draw the
    // corners.
    dc.DrawLine(right, bottom - 1, right, top + 1);
    dc.DrawLine(right, bottom, left, bottom);
    dc.DrawLine(left, bottom - 1, left, top + 1);
}

}  // namespace views
