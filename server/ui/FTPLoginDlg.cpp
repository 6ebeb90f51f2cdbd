/*
 * Builds and runs the login dialog for an FTP server. It shows the server name, username, password
 * and a remember checkbox, seeded from the caller's values. OK, Cancel and closing the window all
 * end the dialog through Finish with the matching code. The getters read the controls live, so
 * they are valid only while the dialog still exists.
 */
#include "server/ui/FTPLoginDlg.h"
#include "server/PageInput.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "server/GlimmoraServer.h"

namespace {

// Converts with an explicit length, so the text is not cut at its first zero byte.
wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// Uses the buffer's length rather than a terminator, for the same reason as Wx.
std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

}  // namespace

CFTPLoginDlg::CFTPLoginDlg(wxWindow* parent, const std::string& serverName, const std::string& user,
                           const std::string& password, bool remember)
    : CPromptDialog(parent, wxID_ANY, "FTP Login") {
    const int gap = FromDIP(6), border = FromDIP(12);
    auto* grid = new wxFlexGridSizer(2, gap, gap);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Server:"), 0, wxALIGN_CENTER_VERTICAL);
    // The name comes from a page: shown cleaned and bounded.
    auto* server = new wxStaticText(this, kIdServer, Wx(PageInput::SanitizeForPrompt(serverName)),
                                    wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    server->SetFont(server->GetFont().Bold());
    grid->Add(server, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, "Username:"), 0, wxALIGN_CENTER_VERTICAL);
    m_user = new wxTextCtrl(this, kIdUser, Wx(user));
    // Gives the fields a minimum width; the grid's growable column 1 widens them with the dialog.
    m_user->SetMinSize(wxSize(FromDIP(260), -1));
    grid->Add(m_user, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
    m_password =
        new wxTextCtrl(this, kIdPassword, Wx(password), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    grid->Add(m_password, 1, wxEXPAND);
    grid->AddSpacer(0);
    m_remember = new wxCheckBox(this, kIdRemember, "Remember FTP Account (Encrypted)");
    // The checkbox starts from the caller's remember flag, not from a default.
    m_remember->SetValue(remember);
    grid->Add(m_remember);

    auto* buttons = new wxStdDialogButtonSizer();
    auto* ok = new wxButton(this, wxID_OK, "Login");
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, border);
    outer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
    SetSizerAndFit(outer);
    CentreOnScreen();
    // Typing goes to the username field first.
    m_user->SetFocus();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_OK); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, wxID_CANCEL);
    // Closing the window counts as Cancel.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_CANCEL); });
}

// Reads the control live, so it reflects any edits made up to the moment of the call.
std::string CFTPLoginDlg::GetUser() const {
    return Utf8(m_user->GetValue());
}

std::string CFTPLoginDlg::GetPassword() const {
    return Utf8(m_password->GetValue());
}

bool CFTPLoginDlg::GetRemember() const {
    return m_remember->GetValue();
}
