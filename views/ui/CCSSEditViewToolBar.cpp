/*
 * Builds the Editor page's tool bar from CCSSEditViewModel::ToolBarEntries. Each entry becomes one
 * tool whose id is the model's command number, so the tool bar's command and update events carry
 * the model's own ids. An entry with a zero id becomes a separator. Each image comes from the
 * toolkit's art provider where a standard one exists. Otherwise DrawnImage draws a 16×16 picture
 * on a magenta ground, and the magenta is masked out as transparent.
 */
#include "views/ui/CCSSEditViewToolBar.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>

#include "views/model/CCSSEditViewModel.h"

namespace views {

namespace {

constexpr int kImageSize = 16;

// A small drawn image for the commands that have no standard one.
wxBitmap DrawnImage(int command) {
    // The 24-bit depth is fixed so the magenta ground keeps exactly the colour that the mask at
    // the end looks for.
    wxBitmap image(kImageSize, kImageSize, 24);
    wxMemoryDC dc(image);
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    const wxColour ink(40, 90, 160);
    dc.SetPen(wxPen(ink, 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    switch (command) {
        case CCSSEditViewModel::kDisable:
            dc.DrawCircle(8, 8, 6);
            dc.DrawLine(4, 12, 12, 4);
            break;
        case CCSSEditViewModel::kNewStyle:
            dc.SetFont(wxFontInfo(wxSize(0, 13)).Bold());
            dc.SetTextForeground(ink);
            dc.DrawText("{}", 1, 0);
            break;
        case CCSSEditViewModel::kNewProperty:
            dc.DrawLine(3, 5, 13, 5);
            dc.DrawLine(3, 11, 10, 11);
            dc.DrawLine(12, 9, 12, 15);
            dc.DrawLine(9, 12, 15, 12);
            break;
        case CCSSEditViewModel::kNewComment:
            dc.SetFont(wxFontInfo(wxSize(0, 12)).Bold());
            dc.SetTextForeground(ink);
            dc.DrawText("/*", 1, 1);
            break;
        case CCSSEditViewModel::kTarget:
            dc.DrawCircle(8, 8, 6);
            dc.DrawCircle(8, 8, 2);
            dc.DrawLine(8, 0, 8, 4);
            dc.DrawLine(8, 12, 8, 16);
            break;
        // Any other command gets a fully masked, blank image.
        default:
            break;
    }
    // The memory DC has to let go of the bitmap before a mask can be built from it.
    dc.SelectObject(wxNullBitmap);
    // Every pixel still magenta, which is every pixel not drawn on, becomes transparent.
    image.SetMask(new wxMask(image, wxColour(255, 0, 255)));
    return image;
}

wxBitmap ImageOf(int command) {
    const char* art = nullptr;
    switch (command) {
        case CCSSEditViewModel::kSave:
            art = wxART_FILE_SAVE;
            break;
        case CCSSEditViewModel::kUndo:
            art = wxART_UNDO;
            break;
        case CCSSEditViewModel::kRedo:
            art = wxART_REDO;
            break;
        case CCSSEditViewModel::kCut:
            art = wxART_CUT;
            break;
        case CCSSEditViewModel::kCopy:
            art = wxART_COPY;
            break;
        case CCSSEditViewModel::kPaste:
            art = wxART_PASTE;
            break;
        case CCSSEditViewModel::kDelete:
            art = wxART_DELETE;
            break;
        default:
            break;
    }
    // When the art provider has no image for a standard command, the command falls through to
    // DrawnImage. DrawnImage has no case for these commands, so the result is a blank masked
    // image.
    if (art) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(kImageSize, kImageSize));
        if (bitmap.IsOk())
            return bitmap;
    }
    return DrawnImage(command);
}

}  // namespace

CCSSEditViewToolBar::CCSSEditViewToolBar(wxWindow* parent, wxWindowID id)
    : wxToolBar(parent, id, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER) {
    // The size is set before any tool is added, so every image is taken at 16×16.
    SetToolBitmapSize(wxSize(kImageSize, kImageSize));
    for (const CCSSEditViewModel::ToolBarEntry& entry : CCSSEditViewModel::ToolBarEntries()) {
        if (!entry.id) {
            AddSeparator();
            continue;
        }
        // The text after the line feed is the tooltip, the text before it the status text.
        const wxString text = wxString::FromUTF8(entry.text);
        // A text without a line feed is all status text, and its tip and label are then empty.
        const wxString status = text.BeforeFirst('\n');
        const wxString tip = text.AfterFirst('\n');
        // The tip also serves as the tool's label.
        AddTool(entry.id, tip, ImageOf(entry.id), wxNullBitmap, entry.check ? wxITEM_CHECK : wxITEM_NORMAL,
                tip, status);
    }
    // Realize must follow the last AddTool, or the added tools are not shown.
    Realize();
}

}  // namespace views
