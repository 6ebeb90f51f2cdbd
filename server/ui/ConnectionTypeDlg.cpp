/*
 * Builds and runs the dialog that chooses how a site is reached: either a local folder, or a
 * remote server with its port, protocol, path and login. A ConnectionTypeForm held in m_form is
 * the model for the dialog. ApplyForm copies the form into the controls, and ReadForm copies the
 * controls back into the form. Every method switch therefore reads first, changes the form, then
 * applies it again. On OK the form commits to the manager under the record's name, and the result
 * is kept for GetResult.
 */
#include "server/ui/ConnectionTypeDlg.h"
#include "server/PageInput.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "controls/FileEditCtrl.h"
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

// A group's controls, indented under its radio button.
wxSizer* Indented(wxSizer* group, int indent) {
    // A fixed spacer of indent pixels comes first, then the group, which stretches to fill the
    // rest of the row.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(indent);
    row->Add(group, 1, wxEXPAND);
    return row;
}

}  // namespace

// The form starts from the existing record when one is given. With std::nullopt it starts from its
// own defaults.
CConnectionTypeDlg::CConnectionTypeDlg(CConnectionTypeManager& records, const std::string& siteName,
                                       const std::string& shownName,
                                       const std::optional<ConnectionRecord>& existing, wxWindow* parent)
    : CPromptDialog(parent, wxID_ANY, "Glimmora - Connection Type"),
      m_records(records),
      m_siteName(siteName),
      m_form(existing) {
    // Sizes are scaled for the display's density, so the layout keeps its proportions on high-DPI
    // screens.
    const int gap = FromDIP(6), indent = FromDIP(24), border = FromDIP(12);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, "What method would you like to use to connect to your site"));
    // The name comes from a page: shown cleaned and bounded, never as a format.
    auto* site = new wxStaticText(this, kIdSiteName, Wx(PageInput::SanitizeForPrompt(shownName)),
                                  wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    site->SetFont(site->GetFont().Bold());
    top->Add(site, 0, wxEXPAND | wxTOP, gap);

    // A hidden third button of the group keeps both methods unchecked until the user chooses.
    auto* none = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    none->Hide();
    m_local = new wxRadioButton(this, kIdLocal, "Connect through local filesystem or network share.");
    m_remote = new wxRadioButton(this, kIdRemote, "Connect through ftp.");

    top->Add(m_local, 0, wxTOP, border);
    auto* localGrid = new wxFlexGridSizer(2, gap, gap);
    localGrid->AddGrowableCol(1);
    localGrid->Add(new wxStaticText(this, kIdLocalPathLabel, "Local Path:"), 0, wxALIGN_CENTER_VERTICAL);
    m_folder = new controls::CFileEditCtrl(
        this, kIdLocalPath, controls::kFecFolder | controls::kFecButtonTip | controls::kFecEditTip);
    m_folder->SetMinSize(wxSize(FromDIP(360), -1));
    localGrid->Add(m_folder, 1, wxEXPAND);
    top->Add(Indented(localGrid, indent), 0, wxEXPAND | wxTOP, gap);

    top->Add(m_remote, 0, wxTOP, border);
    auto* grid = new wxFlexGridSizer(2, gap, gap);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, kIdServerLabel, "Server:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
    m_server = new wxTextCtrl(this, kIdServer);
    serverRow->Add(m_server, 1, wxALIGN_CENTER_VERTICAL);
    serverRow->Add(new wxStaticText(this, kIdPortLabel, "Port:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT,
                   border);
    // The digits-only validator filters what can be typed. The range is left to ParsePort and the
    // mask applied below.
    m_port = new wxTextCtrl(this, kIdPort, wxString(), wxDefaultPosition, wxSize(FromDIP(70), -1), 0,
                            wxTextValidator(wxFILTER_DIGITS));
    serverRow->Add(m_port, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    m_spin = new wxSpinButton(this, kIdPortSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // Matches the 16-bit range that every port value is masked to before it reaches the spin
    // button.
    m_spin->SetRange(0, 65535);
    serverRow->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(serverRow, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, kIdProtocolLabel, "Protocol:"), 0, wxALIGN_CENTER_VERTICAL);
    m_protocol = new wxChoice(this, kIdProtocol);
    for (const ConnectionTypeForm::ProtocolItem& item : ConnectionTypeForm::Protocols())
        m_protocol->Append(item.text);
    grid->Add(m_protocol, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, kIdServerPathLabel, "Server Path:"), 0, wxALIGN_CENTER_VERTICAL);
    m_serverPath = new wxTextCtrl(this, kIdServerPath);
    grid->Add(m_serverPath, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, kIdUserLabel, "Username:"), 0, wxALIGN_CENTER_VERTICAL);
    m_user = new wxTextCtrl(this, kIdUser);
    grid->Add(m_user, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, kIdPasswordLabel, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
    m_password =
        new wxTextCtrl(this, kIdPassword, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    grid->Add(m_password, 1, wxEXPAND);
    grid->AddSpacer(0);
    m_remember = new wxCheckBox(this, kIdRemember, "Remember FTP Account (Encrypted)");
    grid->Add(m_remember);
    top->Add(Indented(grid, indent), 0, wxEXPAND | wxTOP, gap);

    auto* buttons = new wxStdDialogButtonSizer();
    m_ok = new wxButton(this, wxID_OK, "Connect");
    m_ok->SetDefault();
    buttons->AddButton(m_ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(top, 1, wxEXPAND | wxALL, border);
    outer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
    // Sizes the dialog to its contents before centring, so the centred position uses the final
    // size.
    SetSizerAndFit(outer);
    CentreOnScreen();

    m_folder->SetEditTooltipText("Local web server path");
    m_folder->SetFlagsFromDialog();
    // Fills every control from the form before any handler is bound.
    ApplyForm();

    m_local->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        // Reads first, because ApplyForm rewrites every control from the form; text typed since
        // the last apply would otherwise be lost.
        ReadForm();
        m_form.ChooseMethod(ConnectionTypeForm::Method::kLocal);
        ApplyForm();
    });
    m_remote->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        ReadForm();
        m_form.ChooseMethod(ConnectionTypeForm::Method::kRemote);
        ApplyForm();
    });
    m_spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& event) {
        // ChangeValue does not raise wxEVT_TEXT, so the text handler below does not run and write
        // back to the spin button.
        m_port->ChangeValue(wxString::Format("%d", event.GetPosition()));
    });
    m_protocol->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        // The form still holds the protocol chosen before, against which the port is judged.
        const int typed = ConnectionTypeForm::ParsePort(Utf8(m_port->GetValue())) & 0xFFFF;
        // ChooseProtocol may replace the port. The text and spin button are rewritten only when it
        // does, so a port the user typed survives a protocol change that keeps it.
        m_form.port = typed;
        m_form.ChooseProtocol(m_protocol->GetSelection());
        if (m_form.port != typed) {
            m_port->ChangeValue(wxString::Format("%d", m_form.port));
            m_spin->SetValue(m_form.port);
        }
    });
    m_port->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Keeps the spin button in step as the port is typed. For example, typing 21 sets the spin
        // to 21.
        m_spin->SetValue(ConnectionTypeForm::ParsePort(Utf8(m_port->GetValue())) & 0xFFFF);
    });
    Bind(wxEVT_BUTTON, &CConnectionTypeDlg::OnOk, this, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, wxID_CANCEL);
    // Closing the window counts as Cancel.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_CANCEL); });
    // Brought to the front shortly after it shows, as it comes up with nothing of the program in front.
    m_front.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { BringToFront(); });
    // One shot, 100 ms after construction. OnEnding stops it, so it cannot fire after the dialog
    // has ended.
    m_front.StartOnce(100);
}

void CConnectionTypeDlg::ApplyForm() {
    const bool local = m_form.localEnabled, remote = m_form.remoteEnabled;
    m_local->SetValue(m_form.method == ConnectionTypeForm::Method::kLocal);
    m_remote->SetValue(m_form.method == ConnectionTypeForm::Method::kRemote);
    // Each id in these lists must name a control built in the constructor, because FindWindow's
    // result is used unchecked.
    for (int id : {kIdLocalPathLabel, kIdLocalPath})
        FindWindow(id)->Enable(local);
    for (int id :
         {kIdServerLabel, kIdServerPathLabel, kIdUserLabel, kIdPasswordLabel, kIdProtocolLabel, kIdServer,
          kIdServerPath, kIdUser, kIdPassword, kIdRemember, kIdPort, kIdPortSpin, kIdProtocol})
        FindWindow(id)->Enable(remote);
    // Whether Connect may be pressed is decided by the form, not by the dialog.
    m_ok->Enable(m_form.okEnabled);
    m_folder->ChangeValue(Wx(m_form.localFolder));
    m_server->ChangeValue(Wx(m_form.server));
    m_port->ChangeValue(wxString::Format("%d", m_form.port));
    m_spin->SetValue(m_form.port);
    m_protocol->SetSelection(m_form.protocolIndex);
    m_serverPath->ChangeValue(Wx(m_form.remoteFolder));
    m_user->ChangeValue(Wx(m_form.user));
    m_password->ChangeValue(Wx(m_form.password));
    m_remember->SetValue(m_form.remember);
}

// The inverse of ApplyForm for the editable fields. The method and the enabled states are left as
// the form holds them.
void CConnectionTypeDlg::ReadForm() {
    m_form.localFolder = Utf8(m_folder->GetValue());
    m_form.server = Utf8(m_server->GetValue());
    m_form.port = ConnectionTypeForm::ParsePort(Utf8(m_port->GetValue())) & 0xFFFF;
    // GetSelection gives a negative value (wxNOT_FOUND) when nothing is selected; that case is
    // stored as index 0.
    m_form.protocolIndex = m_protocol->GetSelection() < 0 ? 0 : m_protocol->GetSelection();
    m_form.remoteFolder = Utf8(m_serverPath->GetValue());
    m_form.user = Utf8(m_user->GetValue());
    m_form.password = Utf8(m_password->GetValue());
    m_form.remember = m_remember->GetValue();
}

void CConnectionTypeDlg::OnOk(wxCommandEvent&) {
    ReadForm();
    // Lets the folder control move its own value out before the commit.
    m_folder->TransferDataFromWindow();
    // Commit receives the port text exactly as typed, besides the masked form.port that ReadForm
    // stored. Its result is kept for GetResult.
    m_result = m_form.Commit(m_records, m_siteName, Utf8(m_port->GetValue()));
    // m_result is set before Finish, so a completion callback that reads GetResult sees the
    // committed record.
    Finish(wxID_OK);
}
