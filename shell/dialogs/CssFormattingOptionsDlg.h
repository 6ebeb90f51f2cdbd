// The "CSS Formating" dialog: the compression choice and the layout check boxes, with a
// coloured preview of a fixed sample written with the chosen flags, rebuilt at every change.
// OK gives the flags to the current document and saves the settings.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

#include "shell/model/CssFormattingOptionsModel.h"

class wxCheckBox;
class wxRadioButton;
class wxStaticBox;
class CCssEditor;

class CCssFormattingOptionsDlg : public wxDialog {
public:
    explicit CCssFormattingOptionsDlg(IFormattingOptionsHost& host, wxWindow* parent = nullptr);

    // The flags the controls express.
    int32_t GetFlags() const { return m_flags; }
    CCssEditor* GetPreview() const { return m_preview; }
    wxRadioButton* GetCompression(CCssFormattingOptionsModel::Compression which) const {
        return m_radios[which];
    }
    wxCheckBox* GetCheck(int index) const { return m_checks[index]; }
    wxStaticBox* GetOptionsBox() const { return m_optionsBox; }

    // Reads the controls into the flags and rebuilds the preview (what each click does).
    void RebuildPreview();

private:
    void ShowControls(const CCssFormattingOptionsModel::Controls& controls);
    // Makes the dialog tall enough for the preview's text, within the screen.
    void FitPreviewHeight();
    void OnCompression(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    IFormattingOptionsHost& m_host;
    CCssEditor* m_preview = nullptr;
    wxRadioButton* m_radios[3] = {};
    wxCheckBox* m_checks[CCssFormattingOptionsModel::kCheckCount] = {};
    wxStaticBox* m_optionsBox = nullptr;
    int32_t m_flags = 0;
};
