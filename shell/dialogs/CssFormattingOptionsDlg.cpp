/*
 * Sits between the host and the formatting model. The constructor shows the host's current
 * document flags through Model::ControlsFor. Every radio button or check box click runs
 * RebuildPreview. That reads all the controls back into a Model::Controls, turns them into flags
 * with Model::FlagsOf, and renders the sample text with the host's catalog and colours. m_flags
 * always holds the flags of the last rebuild, and OK hands exactly those to the host and saves the
 * settings.
 */
#include "shell/dialogs/CssFormattingOptionsDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

#include "controls/WorkArea.h"
#include "shell/dialogs/CssEditor.h"

using Model = CCssFormattingOptionsModel;

CCssFormattingOptionsDlg::CCssFormattingOptionsDlg(IFormattingOptionsHost& host, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "CSS Formating", wxDefaultPosition, wxSize(640, 380),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_host(host) {
    m_preview = new CCssEditor(this, wxID_ANY, wxDefaultPosition, wxSize(380, 300));

    auto* compressionBox = new wxStaticBoxSizer(wxVERTICAL, this, "Compression");
    const char* radioLabels[] = {"No Compression", "Readable Compression", "High compression"};
    // The loop position is the index that ShowControls and RebuildPreview use as a
    // Model::Compression value. wxRB_GROUP on the first button makes the three buttons exclusive.
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new wxRadioButton(compressionBox->GetStaticBox(), wxID_ANY, radioLabels[i],
                                        wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        compressionBox->Add(m_radios[i], 0, wxALL, 3);
        m_radios[i]->Bind(wxEVT_RADIOBUTTON, &CCssFormattingOptionsDlg::OnCompression, this);
    }
    auto* optionsBox = new wxStaticBoxSizer(wxVERTICAL, this, "Formating Options");
    m_optionsBox = optionsBox->GetStaticBox();
    for (int i = 0; i < Model::kCheckCount; ++i) {
        m_checks[i] = new wxCheckBox(m_optionsBox, wxID_ANY, Model::CheckLabel(i));
        optionsBox->Add(m_checks[i], 0, wxALL, 3);
        // Any check box change rebuilds the preview, which also refreshes m_flags.
        m_checks[i]->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { RebuildPreview(); });
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 4);

    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(compressionBox, 0, wxEXPAND | wxALL, 4);
    side->Add(optionsBox, 0, wxEXPAND | wxALL, 4);
    side->AddStretchSpacer();
    side->Add(buttons, 0, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_preview, 1, wxEXPAND);
    sizer->Add(side, 0, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_BUTTON, &CCssFormattingOptionsDlg::OnOk, this, wxID_OK);
    // ShowControls comes first so the first preview reflects the host's flags. FitPreviewHeight
    // comes after, because it counts the preview's lines.
    ShowControls(Model::ControlsFor(m_host.GetDocumentFlags()));
    RebuildPreview();
    FitPreviewHeight();
    controls::PlaceCentred(*this);
}

void CCssFormattingOptionsDlg::FitPreviewHeight() {
    // A trailing line break leaves an empty last line that is not counted. For example, "a{}\n"
    // reports 2 lines and counts as 1.
    int lines = m_preview->GetLineCount();
    if (lines > 0 && m_preview->GetLineLength(lines - 1) == 0)
        --lines;  // after the last line break
    // Line count times line height, plus the two borders, the horizontal scrollbar's height and 4
    // pixels of slack.
    const int sample = lines * m_preview->TextHeight(0) + 2 * m_preview->GetWindowBorderSize().y +
                       wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) + 4;
    // The preview has the whole height of the dialog's client area.
    int height = GetSize().y - GetClientSize().y + sample;
    const int display = wxDisplay::GetFromWindow(this);
    // Clamps to the usable area of the dialog's display, falling back to display 0 when the
    // window's display cannot be found.
    height = std::min(
        height,
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().height);
    // The dialog only grows here; a short sample leaves the default height.
    if (height > GetSize().y)
        SetSize(wxSize(GetSize().x, height));
}

void CCssFormattingOptionsDlg::ShowControls(const Model::Controls& controls) {
    for (int i = 0; i < Model::kCheckCount; ++i)
        m_checks[i]->SetValue(controls.checked[i]);
    // compression is used directly as an index into the three radio buttons.
    m_radios[controls.compression]->SetValue(true);
    for (wxCheckBox* check : m_checks)
        check->Enable(controls.ChecksEnabled());
    m_optionsBox->Enable(controls.ChecksEnabled());
}

void CCssFormattingOptionsDlg::OnCompression(wxCommandEvent&) {
    // The check boxes and their box are enabled only while "No Compression" is chosen.
    const bool enable = m_radios[Model::kNoCompression]->GetValue();
    for (wxCheckBox* check : m_checks)
        check->Enable(enable);
    m_optionsBox->Enable(enable);
    RebuildPreview();
}

void CCssFormattingOptionsDlg::RebuildPreview() {
    Model::Controls controls;
    for (int i = 0; i < Model::kCheckCount; ++i)
        controls.checked[i] = m_checks[i]->GetValue();
    // Checks high compression first and then readable compression; when neither is set, the choice
    // is no compression.
    controls.compression = m_radios[Model::kHighCompression]->GetValue()       ? Model::kHighCompression
                           : m_radios[Model::kReadableCompression]->GetValue() ? Model::kReadableCompression
                                                                               : Model::kNoCompression;
    m_flags = Model::FlagsOf(controls);
    m_preview->ShowText(Model::PreviewText(m_flags, m_host.GetCatalog(), m_host.GetColors()));
}

void CCssFormattingOptionsDlg::OnOk(wxCommandEvent&) {
    // The flags go to the host before the save, so the save includes them.
    m_host.SetDocumentFlags(m_flags);
    m_host.SaveSettings();
    EndModal(wxID_OK);
}
