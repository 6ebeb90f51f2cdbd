/*
 * A text control for editing a grid row's caption. It passes every typed character and every text
 * change to its CCSSEscapeEditModel, which decides whether a character goes to the grid or into
 * the text. Derived editors build their own model through the protected default constructor and
 * Create, and they release it in their own destructor. SetFont also sets the GTK tab stops,
 * through the Pango and GTK functions declared here, so one tab is as wide as one "X".
 */
#include "views/ui/CCSSEscapeEdit.h"

#include <wx/dcclient.h>

#include "views/ui/WideText.h"

extern "C" {
void* pango_tab_array_new_with_positions(int size, int positionsInPixels, int firstAlignment,
                                         int firstPosition, ...);
void pango_tab_array_free(void* tabs);
void gtk_text_view_set_tabs(void* textView, void* tabs);
void gtk_entry_set_tabs(void* entry, void* tabs);
}

namespace views {

uint32_t CharOfEvent(const wxKeyEvent& event) {
    const wxChar unicode = event.GetUnicodeKey();
    // Keys that carry no Unicode character, such as arrows, fall back to their key code.
    return unicode != WXK_NONE ? static_cast<uint32_t>(unicode) : static_cast<uint32_t>(event.GetKeyCode());
}

CCSSEscapeEdit::CCSSEscapeEdit(wxWindow* grid, wxWindowID id, IValueEditHost& host,
                               std::vector<uint32_t> escapeChars, const wxString& text, const wxPoint& pos,
                               const wxSize& size, long extraStyle) {
    Create(grid, id, std::make_unique<CCSSEscapeEditModel>(host, std::move(escapeChars)), text, pos, size,
           extraStyle);
}

CCSSEscapeEdit::~CCSSEscapeEdit() {
    ReleaseModel();
}

void CCSSEscapeEdit::Create(wxWindow* grid, wxWindowID id, std::unique_ptr<CCSSEscapeEditModel> model,
                            const wxString& text, const wxPoint& pos, const wxSize& size, long extraStyle) {
    // The model is in place before the control exists. Nothing reaches it until the two handlers
    // are bound just below.
    m_model = std::move(model);
    wxTextCtrl::Create(grid, id, text, pos, size, wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | extraStyle);
    Bind(wxEVT_CHAR, &CCSSEscapeEdit::OnCharEvent, this);
    Bind(wxEVT_TEXT, &CCSSEscapeEdit::OnTextEvent, this);
    // Setting the current font again sends it through this class's SetFont, so the tab stops are
    // set from the start.
    SetFont(GetFont());
}

bool CCSSEscapeEdit::SetFont(const wxFont& font) {
    const bool changed = wxTextCtrl::SetFont(font);
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const int width = dc.GetTextExtent("X").GetWidth();
    // A zero width or a missing native widget leaves the toolkit's default tab stops.
    if (width > 0 && GetConnectWidget()) {
        // One stop repeats at its distance; the text view or entry is the toolkit's own widget.
        constexpr int kInPixels = 1, kLeft = 0;
        void* tabs = pango_tab_array_new_with_positions(1, kInPixels, kLeft, width);
        if (IsMultiLine())
            gtk_text_view_set_tabs(GetConnectWidget(), tabs);
        else
            gtk_entry_set_tabs(GetConnectWidget(), tabs);
        // The array is freed right after it is applied.
        pango_tab_array_free(tabs);
    }
    return changed;
}

void CCSSEscapeEdit::ReleaseModel() {
    m_model.reset();
}

void CCSSEscapeEdit::TypeChar(uint32_t character) {
    // The model takes escape characters itself. Any other character is inserted at the insertion
    // point like a typed one.
    if (m_model && m_model->OnChar(character))
        return;
    WriteText(wxString(wxUniChar(character)));
}

void CCSSEscapeEdit::OnCharEvent(wxKeyEvent& event) {
    // Skipping the event lets the control insert the character normally.
    if (!m_model || !m_model->OnChar(CharOfEvent(event)))
        event.Skip();
}

void CCSSEscapeEdit::OnTextEvent(wxCommandEvent& event) {
    if (m_model)
        m_model->OnTextUpdate(FromWx(GetValue()));
    // Skip keeps the text event going on to any other handlers.
    event.Skip();
}

}  // namespace views
