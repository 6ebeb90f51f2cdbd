// The in-place editor of a grid row's caption: escape characters go to the grid instead of the
// text, and each change of the text goes to the grid, which previews it.
#pragma once

#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "views/model/ValueEditEscape.h"

namespace views {

class CCSSEscapeEdit : public wxTextCtrl {
public:
    CCSSEscapeEdit(wxWindow* grid, wxWindowID id, IValueEditHost& host, std::vector<uint32_t> escapeChars,
                   const wxString& text = wxString(), const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long extraStyle = 0);
    ~CCSSEscapeEdit() override;

    CCSSEscapeEditModel& EscapeModel() { return *m_model; }
    // A character typed at the insertion point (an escape character goes to the grid).
    void TypeChar(uint32_t character);

    // The font also sets the distance between tab stops: the width of "X" in it.
    bool SetFont(const wxFont& font) override;

protected:
    // For derived editors: they make their model, then call Create.
    CCSSEscapeEdit() = default;
    void Create(wxWindow* grid, wxWindowID id, std::unique_ptr<CCSSEscapeEditModel> model,
                const wxString& text, const wxPoint& pos, const wxSize& size, long extraStyle = 0);
    // Frees the model while the derived editor is still whole.
    void ReleaseModel();

    virtual void OnCharEvent(wxKeyEvent& event);
    // The one handler of the text's changes: the model hands the text to the grid.
    virtual void OnTextEvent(wxCommandEvent& event);

private:
    std::unique_ptr<CCSSEscapeEditModel> m_model;
};

// The character of a character event.
uint32_t CharOfEvent(const wxKeyEvent& event);

}  // namespace views
