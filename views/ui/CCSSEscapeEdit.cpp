#include "views/ui/CCSSEscapeEdit.h"

#include "views/ui/WideText.h"

namespace views {

uint32_t CharOfEvent(const wxKeyEvent& event) {
    const wxChar unicode = event.GetUnicodeKey();
    return unicode != WXK_NONE ? static_cast<uint32_t>(unicode) : static_cast<uint32_t>(event.GetKeyCode());
}

CCSSEscapeEdit::CCSSEscapeEdit(wxWindow* grid, wxWindowID id, IValueEditHost& host,
                               std::vector<uint32_t> escapeChars, const wxString& text, const wxPoint& pos,
                               const wxSize& size, long extraStyle) {
    Create(grid, id, std::make_unique<CCSSEscapeEditModel>(host, m_clock, std::move(escapeChars)), text, pos,
           size, extraStyle);
}

CCSSEscapeEdit::~CCSSEscapeEdit() {
    ReleaseModel();
}

void CCSSEscapeEdit::Create(wxWindow* grid, wxWindowID id, std::unique_ptr<CCSSEscapeEditModel> model,
                            const wxString& text, const wxPoint& pos, const wxSize& size, long extraStyle) {
    m_model = std::move(model);
    wxTextCtrl::Create(grid, id, text, pos, size, wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | extraStyle);
    m_previewTimer = std::make_unique<CModelTimer>(m_model->PreviewTimer());
    Bind(wxEVT_CHAR, &CCSSEscapeEdit::OnCharEvent, this);
    Bind(wxEVT_TEXT, &CCSSEscapeEdit::OnTextEvent, this);
}

void CCSSEscapeEdit::ReleaseModel() {
    m_previewTimer.reset();
    m_model.reset();
}

void CCSSEscapeEdit::OnCharEvent(wxKeyEvent& event) {
    if (!m_model || !m_model->OnChar(CharOfEvent(event)))
        event.Skip();
}

void CCSSEscapeEdit::OnTextEvent(wxCommandEvent& event) {
    if (m_model)
        m_model->OnTextUpdate();
    event.Skip();
}

}  // namespace views
