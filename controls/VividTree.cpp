/*
 * Paints the whole tree into a buffered paint DC: Draw fills the background over the scrolled
 * content rectangle, then walks the visible items in order, handing each the next visible item as
 * well. The band, text colour and line segments of an item come from m_look through BandOf,
 * TextColorOf and LinesOf; this file turns them into wx drawing calls. Expanding or collapsing a
 * visible item repaints everything unless the background is plain, because gradient and bitmap
 * backgrounds span the content, whose size then changes.
 */
#include "controls/VividTree.h"

#include <wx/artprov.h>
#include <wx/dcbuffer.h>

#include <algorithm>

#include "controls/ExtendedMessageBox.h"

namespace controls {

namespace {

constexpr int kIconSize = 16;
// The icon's right edge ends 2 pixels left of the text.
constexpr int kIconGap = 18;  // the icon's left edge, left of the text

}  // namespace

VividTree::VividTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxTreeCtrl(parent, id, pos, size, style | wxTR_HIDE_ROOT) {
    // With paint style and an empty erase handler the background is painted only by Draw, which
    // covers the client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_openFolder =
        wxArtProvider::GetBitmapBundle(wxART_FOLDER_OPEN, wxART_OTHER, wxSize(kIconSize, kIconSize));
    m_closedFolder = wxArtProvider::GetBitmapBundle(wxART_FOLDER, wxART_OTHER, wxSize(kIconSize, kIconSize));
    Bind(wxEVT_PAINT, &VividTree::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_TREE_ITEM_EXPANDING, &VividTree::OnExpandChange, this);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &VividTree::OnExpandChange, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSING, &VividTree::OnExpandChange, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &VividTree::OnExpandChange, this);
}

wxBitmapBundle VividTree::GetItemIcon(const wxTreeItemId&) const {
    return m_leafIcon;
}

void VividTree::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void VividTree::OnExpandChange(wxTreeEvent& event) {
    if (m_look.backgroundMode != VividBackground::kPlain && event.GetItem().IsOk() &&
        IsVisible(event.GetItem()))
        InvalidateAll();
    // Skipped so the tree itself still expands or collapses.
    event.Skip();
}

void VividTree::Draw(wxDC& dc) {
    const wxSize client = GetClientSize();
    // Negative when scrolled: scrolled down 40 pixels gives origin.y = -40, so the background
    // moves with the items.
    const wxPoint origin = CalcScrolledPosition(wxPoint(0, 0));
    const wxSize virtualSize = GetVirtualSize();
    // At least the client size, so a short tree still fills the window.
    const wxRect content(origin.x, origin.y, std::max(client.x, virtualSize.x),
                         std::max(client.y, virtualSize.y));

    dc.SetFont(GetFont());
    // Made once from the font at the first paint.
    if (!m_boldFont.IsOk())
        m_boldFont = GetFont().Bold();
    // Text is drawn without a box so bands and background show through.
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    DrawBackground(dc, content);

    const VividContent span{content.x, content.width};
    for (wxTreeItemId item = GetFirstVisibleItem(); item.IsOk();) {
        // Taken before drawing so DrawItem can decide the lines towards the item below.
        const wxTreeItemId next = GetNextVisible(item);
        DrawItem(dc, item, next, span);
        item = next;
    }
}

void VividTree::DrawBackground(wxDC& dc, const wxRect& content) {
    const wxSize client = GetClientSize();
    if (m_look.backgroundMode == VividBackground::kPlain) {
        dc.SetBrush(wxBrush(GetBackgroundColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, 0, client.x, client.y);
        return;
    }
    if (m_look.backgroundMode == VividBackground::kBitmap && m_backgroundBitmap.IsOk()) {
        if (m_look.tileBitmap) {
            const int w = m_backgroundBitmap.GetWidth(), h = m_backgroundBitmap.GetHeight();
            // Tiles start at the content origin: a 32-pixel bitmap with content.y = -40 gives rows
            // at -40, -8, 24 and so on.
            for (int y = content.y; y < content.GetBottom() + 1; y += h)
                for (int x = content.x; x < content.GetRight() + 1; x += w)
                    dc.DrawBitmap(m_backgroundBitmap, x, y);
        } else {
            wxImage image = m_backgroundBitmap.ConvertToImage();
            // Stretched to the whole content, so its proportions are not kept.
            image.Rescale(content.width, content.height);
            dc.DrawBitmap(wxBitmap(image), content.x, content.y);
        }
        return;
    }
    // Also used in bitmap mode when no valid bitmap is set: left to right when horizontal, else
    // top to bottom.
    dc.GradientFillLinear(content, ColorRefToWx(m_look.backgroundColor1),
                          ColorRefToWx(m_look.backgroundColor2),
                          m_look.horizontalGradient ? wxEAST : wxSOUTH);
}

void VividTree::DrawItem(wxDC& dc, const wxTreeItemId& item, const wxTreeItemId& next,
                         const VividContent& content) {
    wxRect text;
    // The text rectangle only; an item with no rectangle is not drawn.
    if (!GetBoundingRect(item, text, true))
        return;
    VividItemState state;
    state.topLevel = GetItemParent(item) == GetRootItem();
    state.hasChildren = ItemHasChildren(item);
    state.selected = IsSelected(item);
    // Selection colours apply only while the tree has focus or SetShowSelectionAlways is on.
    const bool selectionShown = m_showSelAlways || HasFocus();

    const VividBand band =
        BandOf(m_look, state, selectionShown, content, text.x, HasFlag(wxTR_FULL_ROW_HIGHLIGHT));
    if (band.drawn && band.right > band.left)
        dc.GradientFillLinear(wxRect(band.left, text.y, band.right - band.left, text.height),
                              ColorRefToWx(band.color1), ColorRefToWx(band.color2), wxEAST);

    // Top-level items take folder icons even without children.
    const bool folder = state.topLevel || state.hasChildren;
    const wxBitmapBundle icon =
        folder ? (IsExpanded(item) ? m_openFolder : m_closedFolder) : GetItemIcon(item);
    if (icon.IsOk())
        dc.DrawBitmap(icon.GetBitmap(wxSize(kIconSize, kIconSize)), text.x - kIconGap,
                      text.y + (text.height - kIconSize) / 2, true);

    dc.SetFont(IsBold(item) ? m_boldFont : GetFont());
    dc.SetTextForeground(ColorRefToWx(TextColorOf(m_look, state, selectionShown)));
    // Inside the text rectangle less a pixel at top and bottom, centred.
    const int inner = std::max(0, text.height - 2);
    dc.DrawText(GetItemText(item), text.x, text.y + 1 + (inner - dc.GetCharHeight()) / 2);

    // Whether the item below is a leaf under some folder, which LinesOf takes for the lines it
    // returns.
    const bool nextIsLeaf = next.IsOk() && !ItemHasChildren(next) && GetItemParent(next) != GetRootItem();
    dc.SetPen(wxPen(ColorRefToWx(m_look.lineColor), 1, wxPENSTYLE_DOT));
    for (const VividSegment& line : LinesOf(state, static_cast<int>(GetIndent()), content.originX, text.x,
                                            text.y, text.GetBottom() + 1, nextIsLeaf))
        dc.DrawLine(line.x1, line.y1, line.x2, line.y2);
}

}  // namespace controls
