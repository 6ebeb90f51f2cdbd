// The dialog that asks for the user name and password when logging in to a site's server
// failed. The caller fills the values before showing it and reads them after OK.
#pragma once

#include <string>

#include "controls/PromptDialog.h"

class wxCheckBox;
class wxTextCtrl;

class CFTPLoginDlg : public controls::CPromptDialog {
public:
    enum Id { kIdUser = 1016, kIdPassword = 1018, kIdRemember = 1020, kIdServer = 1026 };

    CFTPLoginDlg(wxWindow* parent, const std::string& serverName, const std::string& user,
                 const std::string& password, bool remember);

    std::string GetUser() const;
    std::string GetPassword() const;
    bool GetRemember() const;

private:
    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxCheckBox* m_remember = nullptr;
};
