/*
 * Edits the settings in a property grid filled from CGlimmoraSettingsModel. The grid has a General
 * category and a Connections category with one group per connection record. Each group holds a
 * type row plus rows that depend on that type. Every row made by AddRow maps in m_registry to a
 * copy of its _PROPERTY_INFO, and events use that map to learn what a row means; rows not in the
 * map are ignored. Each edit goes straight to the model, which may refuse it. A type change
 * rebuilds the group's connection rows after the event. OK commits any pending editor value and
 * then calls the model's Apply.
 */
#include "shell/dialogs/GlimmoraSettingsDlg.h"

#include <wx/button.h>
#include <wx/combo.h>
#include <wx/dcclient.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "controls/ExtendedMessageBox.h"
#include "controls/WorkArea.h"
#include "shell/dialogs/ComboListProp.h"

namespace {

// NewControlId hands out an id that no other control in the process gets.
const int kIdDeleteConnection = wxWindow::NewControlId();

wxString Wide(const std::string& text) {
    return wxString::FromUTF8(text);
}

// The interval texts are built once, in the order of Intervals(), so an option row's index names
// the interval at that position. Any target other than interval or type gets the protocol options.
const std::vector<std::string>& OptionsFor(_PROPERTY_INFO::Target target) {
    static const std::vector<std::string> intervals = [] {
        std::vector<std::string> texts;
        for (const auto& interval : CGlimmoraSettingsModel::Intervals())
            texts.push_back(interval.text);
        return texts;
    }();
    if (target == _PROPERTY_INFO::kUpdateInterval)
        return intervals;
    if (target == _PROPERTY_INFO::kType)
        return CGlimmoraSettingsModel::ConnectionTypeOptions();
    return CGlimmoraSettingsModel::ProtocolOptions();
}

// The width of the longest option text as a changed (bold) value shows it, with its margins
// and the drop-down button of a chosen row.
int WidestOptionWidth(wxPropertyGrid& grid) {
    wxClientDC dc(&grid);
    dc.SetFont(grid.GetFont().Bold());
    int widest = 0;
    for (_PROPERTY_INFO::Target target :
         {_PROPERTY_INFO::kUpdateInterval, _PROPERTY_INFO::kType, _PROPERTY_INFO::kProtocol})
        for (const std::string& option : OptionsFor(target))
            widest = std::max(widest, dc.GetTextExtent(Wide(option)).x);
    // Adds the text margin on both sides, one row height for the drop-down button, and 8 pixels of
    // slack.
    return widest + 2 * wxPG_XBEFORETEXT + grid.GetRowHeight() + 8;
}

}  // namespace

CGlimmoraSettingsDlg::CGlimmoraSettingsDlg(wxWindow* parent, ISettingsHost& host,
                                           CConnectionTypeManager& connections)
    : wxDialog(parent, wxID_ANY, "Configure", wxDefaultPosition, wxSize(560, 440),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_model(host, connections) {
    // A function-local static registers the extra editors once per process; number rows need this
    // for the spin control editor set in AddRow.
    static const bool editorsRegistered = (wxPropertyGridInterface::RegisterAdditionalEditors(), true);
    (void)editorsRegistered;
    m_grid = new wxPropertyGridManager(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxPG_BOLD_MODIFIED | wxPG_DESCRIPTION | wxPG_SPLITTER_AUTO_CENTER);
    // The description box gets room for two text lines plus padding.
    m_grid->SetDescBoxHeight(2 * GetCharHeight() + 24);
    m_delete = new wxButton(this, kIdDeleteConnection, "Delete Connection");
    // Stays disabled until a row that CanDelete accepts is selected.
    m_delete->Disable();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_delete, 0, wxALL, 6);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND);
    sizer->Add(buttons, 0, wxEXPAND);
    SetSizer(sizer);

    // For example, a 150-pixel value column and a 17-pixel scrollbar give 2 * 150 + 17 + 8 = 325,
    // which is under the 560-pixel default, so the width stays. The dialog only ever grows here.
    Build();
    // Wide enough that the value column (half the grid) shows the longest option whole.
    const int valueColumn = WidestOptionWidth(*m_grid->GetGrid());
    const int width = 2 * valueColumn + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8;
    if (width > GetSize().x)
        SetSize(wxSize(width, GetSize().y));

    m_grid->Bind(wxEVT_PG_SELECTED, &CGlimmoraSettingsDlg::OnSelected, this);
    m_grid->Bind(wxEVT_PG_CHANGED, &CGlimmoraSettingsDlg::OnChanged, this);
    Bind(wxEVT_BUTTON, &CGlimmoraSettingsDlg::OnOk, this, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteSelectedConnection(); }, kIdDeleteConnection);
    // A char hook sees Esc before the dialog turns it into Cancel; OnCharHook uses that.
    Bind(wxEVT_CHAR_HOOK, &CGlimmoraSettingsDlg::OnCharHook, this);
    m_grid->GetGrid()->SetFocus();
    controls::PlaceCentred(*this);
}

CGlimmoraSettingsDlg::~CGlimmoraSettingsDlg() = default;

wxPropertyGrid* CGlimmoraSettingsDlg::GetGrid() const {
    return m_grid->GetGrid();
}

void CGlimmoraSettingsDlg::Build() {
    wxPGProperty* general = m_grid->Append(new wxPropertyCategory("General"));
    for (const _PROPERTY_INFO& info : m_model.GeneralRows())
        AddRow(general, info);
    wxPGProperty* connections = m_grid->Append(new wxPropertyCategory("Connections"));
    for (const ConnectionRecord& record : m_model.Records()) {
        // The returned group row becomes the parent of the record's type row and connection rows.
        const _PROPERTY_INFO groupInfo = m_model.GroupRow(record);
        wxPGProperty* group = AddRow(connections, groupInfo);
        AddRow(group, m_model.TypeRow(record));
        AddConnectionRows(group, record.name, record.type);
    }
}

wxPGProperty* CGlimmoraSettingsDlg::AddRow(wxPGProperty* parent, const _PROPERTY_INFO& info) {
    wxPGProperty* property = nullptr;
    const wxString label = Wide(info.label);
    // Names are unique in a grid; labels repeat in every server's group.
    const wxString name = Wide((info.record.empty() ? "General" : info.record) + "/" + info.label);
    switch (info.kind) {
        case _PROPERTY_INFO::kNone:
            // Group rows are categories named "group:" plus the record, and they have no value of
            // their own.
            property = new wxPropertyCategory(label, Wide("group:" + info.record));
            break;
        case _PROPERTY_INFO::kOption: {
            property = new CComboListProp(label, name, OptionsFor(info.target),
                                          static_cast<int>(m_model.GetNumber(info)));
            break;
        }
        case _PROPERTY_INFO::kInt:
        case _PROPERTY_INFO::kUnsigned:
            if (info.kind == _PROPERTY_INFO::kInt)
                property = new wxIntProperty(label, name, static_cast<long>(m_model.GetNumber(info)));
            else
                property =
                    new wxUIntProperty(label, name, static_cast<unsigned long>(m_model.GetNumber(info)));
            // Every int and unsigned row is limited to kMinPort..kMaxPort and edited with a spin
            // control.
            property->SetAttribute(wxPG_ATTR_MIN, CGlimmoraSettingsModel::kMinPort);
            property->SetAttribute(wxPG_ATTR_MAX, CGlimmoraSettingsModel::kMaxPort);
            property->SetEditor(wxPGEditor_SpinCtrl);
            break;
        case _PROPERTY_INFO::kText:
            if (info.target == _PROPERTY_INFO::kLocalFolder)
                property = new wxDirProperty(label, name, Wide(m_model.GetText(info)));
            else
                property = new wxStringProperty(label, name, Wide(m_model.GetText(info)));
            break;
    }
    property->SetHelpString(Wide(info.description));
    m_grid->AppendIn(parent, property);
    // The key is the grid's property pointer, so an entry must be erased before its property is
    // deleted.
    m_registry[property] = std::make_unique<_PROPERTY_INFO>(info);
    return property;
}

void CGlimmoraSettingsDlg::AddConnectionRows(wxPGProperty* group, const std::string& record, int type) {
    for (const _PROPERTY_INFO& info : CGlimmoraSettingsModel::ConnectionRows(record, type))
        AddRow(group, info);
}

void CGlimmoraSettingsDlg::RemoveRows(wxPGProperty* group) {
    // Walks backwards so that deleting a row does not shift the indexes still to be visited. Only
    // connection-field rows go; the type row stays.
    for (unsigned i = group->GetChildCount(); i-- > 0;) {
        wxPGProperty* row = group->Item(i);
        const _PROPERTY_INFO* info = InfoOf(row);
        if (!info || info->role != _PROPERTY_INFO::kConnectionField)
            continue;
        m_registry.erase(row);
        m_grid->GetGrid()->DeleteProperty(row);
    }
}

const _PROPERTY_INFO* CGlimmoraSettingsDlg::InfoOf(wxPGProperty* property) const {
    auto found = m_registry.find(property);
    return found == m_registry.end() ? nullptr : found->second.get();
}

wxPGProperty* CGlimmoraSettingsDlg::FindRow(const std::string& group, const std::string& label) const {
    // Returns the first registry entry whose label matches and whose parent's label equals group,
    // or null when none does.
    for (const auto& [property, info] : m_registry) {
        wxPGProperty* parent = property->GetParent();
        if (info->label == label && parent && parent->GetLabel() == Wide(group))
            return property;
    }
    return nullptr;
}

void CGlimmoraSettingsDlg::UpdateDeleteButton() {
    wxPGProperty* selected = m_grid->GetGrid()->GetSelection();
    // CanDelete gets null when nothing is selected or the selected row is not in the registry.
    m_delete->Enable(CGlimmoraSettingsModel::CanDelete(selected ? InfoOf(selected) : nullptr));
}

void CGlimmoraSettingsDlg::SelectRow(wxPGProperty* row) {
    m_grid->GetGrid()->SelectProperty(row, true);
    UpdateDeleteButton();
}

void CGlimmoraSettingsDlg::OnSelected(wxPropertyGridEvent& event) {
    // Skip lets the grid finish its own selection handling.
    event.Skip();
    UpdateDeleteButton();
}

void CGlimmoraSettingsDlg::OnChanged(wxPropertyGridEvent& event) {
    wxPGProperty* property = event.GetProperty();
    const _PROPERTY_INFO* info = InfoOf(property);
    if (!info)
        return;
    // A copy, because the CallAfter lambda below outlives this event and RemoveRows erases
    // registry entries.
    const _PROPERTY_INFO row = *info;
    bool taken = false;
    if (row.kind == _PROPERTY_INFO::kText)
        taken = m_model.SetText(row, property->GetValueAsString().utf8_string());
    else if (row.kind != _PROPERTY_INFO::kNone)
        taken = m_model.SetNumber(row, property->GetValue().GetLong());
    if (!taken) {
        // Out of range: the row goes back to what the model holds.
        property->SetValueFromString(Wide(m_model.GetText(row)));
        return;
    }
    if (row.role == _PROPERTY_INFO::kConnectionType) {
        // Rows cannot be deleted inside their own change event.
        wxPGProperty* group = property->GetParent();
        // The lambda captures the group and the copied row. It rebuilds the rows with the type the
        // model now holds, then refreshes the grid and the Delete button, since the old selection
        // may be gone.
        CallAfter([this, group, row] {
            RemoveRows(group);
            AddConnectionRows(group, row.record, static_cast<int>(m_model.GetNumber(row)));
            m_grid->GetGrid()->RefreshGrid();
            UpdateDeleteButton();
        });
    }
}

void CGlimmoraSettingsDlg::DeleteSelectedConnection() {
    wxPGProperty* selected = m_grid->GetGrid()->GetSelection();
    const _PROPERTY_INFO* info = selected ? InfoOf(selected) : nullptr;
    if (!CGlimmoraSettingsModel::CanDelete(info))
        return;
    const _PROPERTY_INFO row = *info;
    // The model calls this to confirm the delete and gets back the Yes/No box's result. No is the
    // default button, so Enter alone does not delete.
    const bool removed = m_model.DeleteConnection(row, [](const std::string& text) {
        controls::MESSAGE_BOX_PARAMS params;
        params.options = controls::MESSAGE_BOX_PARAMS::kOptionTwoTone;
        params.useCustomCaptions = true;
        params.captions[controls::kCapYes] = "Delete Connection";
        params.captions[controls::kCapNo] = "No";
        return controls::ExtendedMessageBox(&params, nullptr, text, "Glimmora",
                                            controls::kMbNoResource | controls::kMbSetForeground |
                                                controls::kMbDefButton2 | controls::kMbIconInformation |
                                                controls::kMbYesNo);
    });
    if (!removed)
        return;
    // A selected server group is deleted itself; any other deletable row deletes its parent group.
    wxPGProperty* group = row.role == _PROPERTY_INFO::kServerGroup ? selected : selected->GetParent();
    // Clears the selection first so the grid does not keep a selection on a row that is about to
    // be deleted.
    m_grid->GetGrid()->ClearSelection();
    // The group is deleted with its rows.
    for (unsigned i = 0; i < group->GetChildCount(); ++i)
        m_registry.erase(group->Item(i));
    m_registry.erase(group);
    m_grid->GetGrid()->DeleteProperty(group);
    m_delete->Disable();
    Refresh();
}

void CGlimmoraSettingsDlg::OnCharHook(wxKeyEvent& event) {
    // Esc belongs to an open drop-down first: it closes that, not the dialog.
    auto* combo = dynamic_cast<wxComboCtrl*>(m_grid->GetGrid()->GetEditorControl());
    // Esc with an open drop-down only closes it. Returning without Skip keeps the dialog from
    // treating Esc as Cancel.
    if (event.GetKeyCode() == WXK_ESCAPE && combo && combo->IsPopupShown()) {
        combo->HidePopup();
        return;
    }
    event.Skip();
}

void CGlimmoraSettingsDlg::OnOk(wxCommandEvent& event) {
    // A value still in the row's editor counts as shown; one the row refuses keeps the dialog
    // open, with the grid's own notice.
    if (!m_grid->GetGrid()->CommitChangesFromEditor())
        return;
    m_model.Apply();
    // Skip lets the default OK handling end the dialog after Apply.
    event.Skip();
}
