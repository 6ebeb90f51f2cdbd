// The "Configure" dialog: the general settings and every connection record in a property grid.
// Edits go to CGlimmoraSettingsModel; OK applies them, "Delete Connection" removes the selected
// record at once.
#pragma once

#include <wx/dialog.h>

#include <map>
#include <memory>
#include <string>

#include "shell/model/GlimmoraSettingsModel.h"

class wxButton;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;

class CGlimmoraSettingsDlg : public wxDialog {
public:
    CGlimmoraSettingsDlg(wxWindow* parent, ISettingsHost& host, CConnectionTypeManager& connections);
    ~CGlimmoraSettingsDlg() override;

    CGlimmoraSettingsModel& Model() { return m_model; }
    wxPropertyGrid* GetGrid() const;
    wxButton* GetDeleteButton() const { return m_delete; }
    // The grid row labelled label inside the group labelled group (a top group, or a server's
    // "Server: " group); null when there is none.
    wxPGProperty* FindRow(const std::string& group, const std::string& label) const;
    // The info of a row, null for rows without one.
    const _PROPERTY_INFO* InfoOf(wxPGProperty* property) const;

    // Selects row as a click on it does.
    void SelectRow(wxPGProperty* row);
    // What "Delete Connection" does; public so that tests can press it without a pointer.
    void DeleteSelectedConnection();

private:
    void Build();
    wxPGProperty* AddRow(wxPGProperty* parent, const _PROPERTY_INFO& info);
    void AddConnectionRows(wxPGProperty* group, const std::string& record, int type);
    void RemoveRows(wxPGProperty* group);
    void UpdateDeleteButton();
    void OnSelected(wxPropertyGridEvent& event);
    void OnChanged(wxPropertyGridEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnOk(wxCommandEvent& event);

    CGlimmoraSettingsModel m_model;
    wxPropertyGridManager* m_grid = nullptr;
    wxButton* m_delete = nullptr;
    std::map<wxPGProperty*, std::unique_ptr<_PROPERTY_INFO>> m_registry;
};
