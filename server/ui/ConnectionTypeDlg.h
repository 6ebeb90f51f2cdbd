// The dialog that asks how a site's files are reached: a local folder or network share, or a
// server spoken to by FTP, FTPS or SFTP; OK creates or updates the site's connection record.
// The dialog holds no records lock while it is open: it reads the record it was given and
// writes the choice through the manager's setters on OK.
#pragma once

#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>

#include "controls/PromptDialog.h"
#include "server/ConnectionTypeManager.h"
#include "server/ui/model/ConnectionTypeForm.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;
namespace controls {
class CFileEditCtrl;
}

class CConnectionTypeDlg : public controls::CPromptDialog {
public:
    // Control ids, as the dialog's resource numbers them.
    enum Id {
        kIdSiteName = 1019,
        kIdLocal = 1012,
        kIdLocalPathLabel = 1023,
        kIdLocalPath = 1022,
        kIdRemote = 1014,
        kIdServerLabel = 1030,
        kIdServer = 1031,
        kIdPortLabel = 1027,
        kIdPort = 1028,
        kIdPortSpin = 1029,
        kIdProtocolLabel = 1032,
        kIdProtocol = 1033,
        kIdServerPathLabel = 1024,
        kIdServerPath = 1021,
        kIdUserLabel = 1025,
        kIdUser = 1016,
        kIdPasswordLabel = 1026,
        kIdPassword = 1018,
        kIdRemember = 1020,
    };

    // siteName is the record's name; shownName is what the dialog shows of it.
    CConnectionTypeDlg(CConnectionTypeManager& records, const std::string& siteName,
                       const std::string& shownName, const std::optional<ConnectionRecord>& existing,
                       wxWindow* parent);

    // The record that OK created or updated; nothing before OK or after Cancel.
    const std::optional<ConnectionRecord>& GetResult() const { return m_result; }

    controls::CFileEditCtrl* GetFolderEdit() const { return m_folder; }

private:
    void OnEnding() override { m_front.Stop(); }
    void ApplyForm();
    void ReadForm();
    void SyncPortText();
    void OnOk(wxCommandEvent& event);

    CConnectionTypeManager& m_records;
    std::string m_siteName;
    ConnectionTypeForm m_form;
    std::optional<ConnectionRecord> m_result;
    wxTimer m_front;

    wxRadioButton* m_local = nullptr;
    wxRadioButton* m_remote = nullptr;
    controls::CFileEditCtrl* m_folder = nullptr;
    wxTextCtrl* m_server = nullptr;
    wxTextCtrl* m_port = nullptr;
    wxSpinButton* m_spin = nullptr;
    wxChoice* m_protocol = nullptr;
    wxTextCtrl* m_serverPath = nullptr;
    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxCheckBox* m_remember = nullptr;
    wxButton* m_ok = nullptr;
};
