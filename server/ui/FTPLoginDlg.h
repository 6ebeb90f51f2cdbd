// The dialog that asks for the user name and password when logging in to a site's server
// failed. The caller fills the values before showing it and reads them after OK.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxCheckBox;
class wxTextCtrl;

class CFTPLoginDlg : public wxDialog {
public:
    enum Id { kIdUser = 1016, kIdPassword = 1018, kIdRemember = 1020, kIdServer = 1026 };

    CFTPLoginDlg(wxWindow* parent, const std::string& serverName, const std::string& user,
                 const std::string& password, bool remember);

    std::string GetUser() const;
    std::string GetPassword() const;
    bool GetRemember() const;

    // Shows the dialog without a modal loop; done gets wxID_OK or wxID_CANCEL once it closes,
    // after which it destroys itself.
    void ShowModeless(std::function<void(int)> done);
    void Dismiss();

private:
    void Finish(int code);

    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxCheckBox* m_remember = nullptr;
    std::function<void(int)> m_done;
    bool m_ended = false;
};
