// An edit control with a small browse button (three dots) inside its border. The button, or
// Ctrl+'.', opens a folder browser or a file open or save dialog and writes the chosen path or
// paths into the text; files and folders can be dropped on it. The text may hold several paths
// separated by ';'. The parent hears of each browse and drop through CFileEditEvent and may veto
// it. The path logic is FileEditLogic's.
#pragma once

#include <wx/combo.h>
#include <wx/event.h>
#include <wx/filedlg.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/model/FileEditLogic.h"

namespace controls {

// A browse or drop, told to the parent: Veto() keeps the control from going on (before a
// browse) or from changing its text (after a browse or a drop).
class CFileEditEvent : public wxNotifyEvent {
public:
    CFileEditEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxNotifyEvent(type, id) {}
    wxEvent* Clone() const override { return new CFileEditEvent(*this); }

    // The chosen or dropped text; none when the user cancelled the browse.
    const std::optional<std::string>& GetText() const { return m_text; }
    void SetText(std::optional<std::string> text) { m_text = std::move(text); }

private:
    std::optional<std::string> m_text;
};

wxDECLARE_EVENT(wxEVT_FILEEDIT_BEFORE_BROWSE, CFileEditEvent);
wxDECLARE_EVENT(wxEVT_FILEEDIT_AFTER_BROWSE, CFileEditEvent);
wxDECLARE_EVENT(wxEVT_FILEEDIT_AFTER_DROP, CFileEditEvent);

// The dialogs the control opens; tests put their own in place.
class IFileEditDialogs {
public:
    virtual ~IFileEditDialogs() = default;
    struct FileRequest {
        bool save = false;
        bool mustExist = false;
        bool multiple = false;
        std::string title, filter, folder, fileName;
    };
    // The chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> BrowseFolder(wxWindow* parent, const std::string& title,
                                                    const std::string& startFolder) = 0;
    // The chosen files in full, or nothing when cancelled.
    virtual std::optional<std::vector<std::string>> BrowseFiles(wxWindow* parent,
                                                                const FileRequest& request) = 0;
};

// The control's file dialog: open (with must-exist) or save (asking before overwriting), the
// control's filter and title; it hands back every selected path, however many were chosen.
class CFECFileDialog : public wxFileDialog {
public:
    CFECFileDialog(wxWindow* parent, const IFileEditDialogs::FileRequest& request);
    std::vector<std::string> GetSelectedPaths() const;
};

// The toolkit's own folder chooser and CFECFileDialog.
class CStandardFileEditDialogs : public IFileEditDialogs {
public:
    std::optional<std::string> BrowseFolder(wxWindow* parent, const std::string& title,
                                            const std::string& startFolder) override;
    std::optional<std::vector<std::string>> BrowseFiles(wxWindow* parent,
                                                        const FileRequest& request) override;
};

class CFileEditCtrl : public wxComboCtrl {
public:
    CFileEditCtrl() = default;
    CFileEditCtrl(wxWindow* parent, wxWindowID id, int flags, const wxString& text = wxString(),
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // False (and no window) when the flags are contradictory.
    bool Create(wxWindow* parent, wxWindowID id, int flags, const wxString& text = wxString(),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // False, and nothing changes, when the flags are contradictory.
    bool SetFlags(int flags);
    int GetFlags() const { return m_flags; }
    // The current flags plus both tooltips.
    bool SetFlagsFromDialog() { return SetFlags(GetFlags() | kFecButtonTip | kFecEditTip); }

    void SetEditTooltipText(const wxString& text);
    void SetDialogTitle(const std::string& title) { m_dialogTitle = title; }
    // The file dialog's filter ("Text (*.txt)|*.txt"); all files by default.
    void SetFilter(const std::string& filter) { m_filter = filter; }
    void SetDialogs(std::unique_ptr<IFileEditDialogs> dialogs) { m_dialogs = std::move(dialogs); }

    // The paths of the text: rebuilt when the text changed.
    const FileEditLogic& GetPaths();
    size_t GetStartPosition() { return GetPaths().GetStartPosition(); }
    std::string GetNextPathName(size_t& pos) { return GetPaths().GetNextPathName(pos); }

    // Opens the folder browser or file dialog, as the button does.
    void Browse();
    // Takes dropped items, as a drop on the control does.
    void DropItems(const std::vector<std::string>& items);
    // Whether the button is drawn flat now (only with kFecFlat).
    bool IsButtonFlat() const { return m_flat; }

    bool TransferDataFromWindow() override;

protected:
    void OnButtonClick() override;
    void DoSetPopupControl(wxComboPopup*) override {}

private:
    void UpdateButton();
    void UpdateFlat();
    void OnKeyDown(wxKeyEvent& event);
    bool Notify(wxEventType type, const std::optional<std::string>& text);
    void BrowseFolder();
    void BrowseFile();

    int m_flags = 0;
    bool m_changed = true;
    bool m_flat = false;
    bool m_hover = false;
    bool m_focused = false;
    std::array<int, 5> m_look{};  // what the button was last drawn for
    FileEditLogic m_paths;
    wxString m_editTip;
    std::string m_dialogTitle = "Browse for File";
    std::string m_filter = "All files (*)|*";
    std::unique_ptr<IFileEditDialogs> m_dialogs;
};

}  // namespace controls
