/*
 * Implements the browse-button edit on top of a wxComboCtrl that never shows a popup. Create
 * connects drops, Ctrl+'.', text edits, focus, hover and resizing to the control, and UpdateButton
 * redraws the three-dot bitmaps whenever the size or the look changes. The text is parsed lazily:
 * every text edit and every SetFlags sets m_changed, and GetPaths rebuilds m_paths only then.
 * Browse and DropItems go through Notify before the text is touched, so a handler's Veto leaves
 * the text as it was. Dialogs are opened through m_dialogs, which Create fills with the standard
 * ones and SetDialogs can replace.
 */
#include "controls/FileEditCtrl.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include <array>

namespace controls {

// The event types bound by the parent; each carries a CFileEditEvent whose text is what was chosen
// or dropped.
wxDEFINE_EVENT(wxEVT_FILEEDIT_BEFORE_BROWSE, CFileEditEvent);
wxDEFINE_EVENT(wxEVT_FILEEDIT_AFTER_BROWSE, CFileEditEvent);
wxDEFINE_EVENT(wxEVT_FILEEDIT_AFTER_DROP, CFileEditEvent);

namespace {

// The buffer's length gives the exact byte count of the converted text, so the result does not
// stop early at a NUL byte.
std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// False both when the path is missing or stat fails and when it names something other than a
// directory.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The three dots of a w x h button.
wxBitmap DrawDots(int width, int height, bool pressed, bool flat, bool disabled, bool greyDots) {
    // A flat button's face takes the window colour so it blends with the edit field; otherwise it
    // takes the button face colour.
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    const wxColour face = wxSystemSettings::GetColour(flat ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE);
    dc.SetBackground(wxBrush(face));
    dc.Clear();
    // When the layout gives no dots, the button stays a plain face.
    const FileEditLogic::Dots dots = FileEditLogic::DotLayout(width, height, pressed);
    if (!dots.drawn)
        return bitmap;
    // Each circle pixel by pixel (the pixels whose centre lies in it), sharp at any size.
    const auto drawDots = [&](const wxColour& ink, int offset) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(ink));
        // At least one pixel, so a zero diameter still paints something.
        const int d = std::max(dots.diameter, 1);
        for (int i = 0; i < 3; ++i) {
            const int left = dots.left + i * dots.spacing + offset, top = dots.top + offset;
            for (int y = 0; y < d; ++y)
                for (int x = 0; x < d; ++x) {
                    // dx and dy are twice the offset of the pixel's centre from the circle's
                    // centre, so comparing with d*d compares distance with the radius d/2 without
                    // fractions: with d = 4 the corner pixel gives 9 + 9 = 18 > 16 and is left
                    // out, while its neighbour gives 1 + 9 = 10 and is drawn.
                    const int dx = 2 * x + 1 - d, dy = 2 * y + 1 - d;
                    if (dx * dx + dy * dy <= d * d)
                        dc.DrawRectangle(left + x, top + y, 1, 1);
                }
        }
    };
    // The shadow is drawn last, so only the lower-right pixel edge of the highlight stays visible.
    if (disabled) {
        // Embossed: a highlight one pixel lower right, the shadow over it.
        drawDots(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT), 1);
        drawDots(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 0);
    } else {
        wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        // Grey dots apply only to a flat button with kFecGreyDots; GreyOf turns the text colour
        // into one grey level used for all three channels.
        if (flat && greyDots) {
            const int grey = FileEditLogic::GreyOf(ink.Red(), ink.Green(), ink.Blue());
            ink = wxColour(grey, grey, grey);
        }
        drawDots(ink, 0);
    }
    // The bitmap is released from the memory DC before it is handed out.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

class DropTarget : public wxFileDropTarget {
public:
    explicit DropTarget(CFileEditCtrl* control) : m_control(control) {}
    // All dropped names go to DropItems at once, as UTF-8; the drop is reported as accepted even
    // when the parent later vetoes the text change.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> items;
        for (const wxString& name : names)
            items.push_back(Utf8(name));
        m_control->DropItems(items);
        return true;
    }

private:
    // Not owned: the target is installed on this control and on its text.
    CFileEditCtrl* m_control;
};

}  // namespace

std::optional<std::string> CStandardFileEditDialogs::BrowseFolder(wxWindow* parent, const std::string& title,
                                                                  const std::string& startFolder) {
    // Only an existing folder can be chosen; a cancel yields nullopt.
    wxDirDialog dialog(parent, Wx(title), Wx(startFolder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return Utf8(dialog.GetPath());
}

namespace {

// A save dialog asks before overwriting; multiple selection is added only to open dialogs, so a
// save dialog always takes one name.
long FileDialogStyle(const IFileEditDialogs::FileRequest& request) {
    long style = request.save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN;
    if (request.mustExist)
        style |= wxFD_FILE_MUST_EXIST;
    if (request.multiple && !request.save)
        style |= wxFD_MULTIPLE;
    return style;
}

}  // namespace

CFECFileDialog::CFECFileDialog(wxWindow* parent, const IFileEditDialogs::FileRequest& request)
    : wxFileDialog(parent, Wx(request.title), Wx(request.folder), Wx(request.fileName), Wx(request.filter),
                   FileDialogStyle(request)) {}

// GetPaths gives full paths, one or many according to the selection.
std::vector<std::string> CFECFileDialog::GetSelectedPaths() const {
    wxArrayString paths;
    GetPaths(paths);
    std::vector<std::string> chosen;
    for (const wxString& path : paths)
        chosen.push_back(Utf8(path));
    return chosen;
}

std::optional<std::vector<std::string>> CStandardFileEditDialogs::BrowseFiles(wxWindow* parent,
                                                                              const FileRequest& request) {
    CFECFileDialog dialog(parent, request);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetSelectedPaths();
}

CFileEditCtrl::CFileEditCtrl(wxWindow* parent, wxWindowID id, int flags, const wxString& text,
                             const wxPoint& pos, const wxSize& size) {
    // The result is dropped: with contradictory flags the object exists but has no window.
    Create(parent, id, flags, text, pos, size);
}

bool CFileEditCtrl::Create(wxWindow* parent, wxWindowID id, int flags, const wxString& text,
                           const wxPoint& pos, const wxSize& size) {
    // The flags are checked before the window is created, so rejected flags leave no window
    // behind.
    if (!FileEditLogic::ValidFlags(flags))
        return false;
    if (!wxComboCtrl::Create(parent, id, text, pos, size))
        return false;
    m_dialogs = std::make_unique<CStandardFileEditDialogs>();
    SetFlags(flags);
    // Drops on the border and drops on the inner text both end up in DropItems.
    SetDropTarget(new DropTarget(this));
    GetTextCtrl()->SetDropTarget(new DropTarget(this));
    // A char hook on the control sees Ctrl+'.' before the inner text control handles the key.
    Bind(wxEVT_CHAR_HOOK, &CFileEditCtrl::OnKeyDown, this);
    GetTextCtrl()->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        // Any edit makes the cached paths stale for GetPaths.
        m_changed = true;
        event.Skip();
    });
    // The combo hands its text's focus events to itself.
    for (wxWindow* window : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(GetTextCtrl())}) {
        window->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
            m_focused = true;
            UpdateFlat();
            // The whole text, once the toolkit has done its own focusing; selecting puts the
            // caret at the end, in view.
            CallAfter([this] {
                // The deferred call runs after the toolkit's own focus handling; if focus has
                // already left by then, nothing is selected.
                if (m_focused)
                    GetTextCtrl()->SelectAll();
            });
            event.Skip();
        });
        window->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            m_focused = false;
            UpdateFlat();
            event.Skip();
        });
    }
    // Hover and focus both feed UpdateFlat, which decides whether the button is drawn flat.
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
        m_hover = true;
        UpdateFlat();
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        m_hover = false;
        UpdateFlat();
        event.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // The button follows the control's new height; Skip lets the combo lay itself out as well.
        UpdateButton();
        event.Skip();
    });
    return true;
}

bool CFileEditCtrl::SetFlags(int flags) {
    if (!FileEditLogic::ValidFlags(flags))
        return false;
    m_flags = flags;
    // The flags go into Rebuild, so a change of flags can change how the same text splits into
    // paths.
    m_changed = true;
    // An empty string clears the tooltip when the flag is off.
    SetToolTip((flags & kFecButtonTip) ? wxString("Browse") : wxString());
    GetTextCtrl()->SetToolTip((flags & kFecEditTip) ? m_editTip : wxString());
    UpdateButton();
    return true;
}

void CFileEditCtrl::SetEditTooltipText(const wxString& text) {
    // The tip is kept even while kFecEditTip is off, so a later SetFlags that turns the flag on
    // shows it.
    m_editTip = text;
    if (m_flags & kFecEditTip)
        GetTextCtrl()->SetToolTip(m_editTip);
}

void CFileEditCtrl::UpdateFlat() {
    // Flat only with kFecFlat and while the pointer is outside and the control has no focus; the
    // button is redrawn only when this changes.
    const bool flat = (m_flags & kFecFlat) && !m_hover && !m_focused;
    if (flat != m_flat) {
        m_flat = flat;
        UpdateButton();
    }
}

void CFileEditCtrl::UpdateButton() {
    // The button is 8/10 of the control's inner height wide.
    const int height = std::max(GetClientSize().GetHeight(), GetBestSize().GetHeight()) - 4;
    if (height <= 0)
        return;
    const int width = std::max(3, height * 8 / 10);
    const bool greyDots = m_flags & kFecGreyDots;
    // Placing the button sends a size event of its own: nothing to do when nothing changed.
    const std::array<int, 5> look = {width, height, m_flags & kFecButtonLeft, m_flat, greyDots};
    // m_look starts all zero and height is positive here, so the first call always draws.
    if (look == m_look)
        return;
    m_look = look;
    // The bitmaps are, in order, normal (flat when the control is flat), pressed, hover and
    // disabled; the pressed and hover ones are never flat, so the button shows up as soon as it is
    // touched.
    SetButtonPosition(width, height, (m_flags & kFecButtonLeft) ? wxLEFT : wxRIGHT, 0);
    SetButtonBitmaps(DrawDots(width, height, false, m_flat, false, greyDots), false,
                     DrawDots(width, height, true, false, false, greyDots),
                     DrawDots(width, height, false, false, false, greyDots),
                     DrawDots(width, height, false, m_flat, true, greyDots));
}

const FileEditLogic& CFileEditCtrl::GetPaths() {
    if (m_changed) {
        // The text is split according to the current flags.
        m_paths.Rebuild(Utf8(GetValue()), m_flags);
        m_changed = false;
    }
    return m_paths;
}

bool CFileEditCtrl::TransferDataFromWindow() {
    // Brings m_paths up to date with the text before the base class transfers the data.
    GetPaths();
    return wxComboCtrl::TransferDataFromWindow();
}

void CFileEditCtrl::OnButtonClick() {
    Browse();
}

void CFileEditCtrl::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Only Ctrl with no other modifier, together with '.' or the keypad decimal key, opens the
    // browser; every other key passes on.
    if (event.GetModifiers() == wxMOD_CONTROL && (key == '.' || key == WXK_NUMPAD_DECIMAL)) {
        Browse();
        return;
    }
    event.Skip();
}

// The event is processed synchronously; IsAllowed is false only when a handler vetoed it, so with
// no handler the browse or drop goes ahead.
bool CFileEditCtrl::Notify(wxEventType type, const std::optional<std::string>& text) {
    CFileEditEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetText(text);
    GetEventHandler()->ProcessEvent(event);
    return event.IsAllowed();
}

void CFileEditCtrl::Browse() {
    // A veto here cancels the whole browse, so no dialog opens.
    if (!Notify(wxEVT_FILEEDIT_BEFORE_BROWSE, std::nullopt))
        return;
    if (m_flags & kFecFolder)
        BrowseFolder();
    else
        BrowseFile();
    // Focus returns to the text after every browse that was not vetoed, whether it was cancelled
    // or not.
    GetTextCtrl()->SetFocus();
}

void CFileEditCtrl::BrowseFolder() {
    // The browser starts in the text's folder when it exists.
    const FileEditLogic& paths = GetPaths();
    // Only the first path of the text is looked at.
    size_t pos = paths.GetStartPosition();
    const std::string current = paths.GetNextPathName(pos);
    // An empty start folder is passed when the first path is empty or is not an existing folder.
    const std::string start = !current.empty() && IsFolder(current) ? current : std::string();
    std::optional<std::string> chosen = m_dialogs->BrowseFolder(this, "Browse for folder:", start);
    if (chosen)
        *chosen = FileEditLogic::ApplyFolderSlash(*chosen, m_flags & kFecTrailingSlash);
    // The after-browse event is sent even when the user cancelled, with no text; the text changes
    // only when something was chosen and the event was allowed.
    if (Notify(wxEVT_FILEEDIT_AFTER_BROWSE, chosen) && chosen)
        SetValue(Wx(*chosen));
}

void CFileEditCtrl::BrowseFile() {
    IFileEditDialogs::FileRequest request;
    request.save = m_flags & kFecSave;
    // mustExist comes from kFecOpen.
    request.mustExist = m_flags & kFecOpen;
    request.multiple = m_flags & kFecMultiple;
    request.title = m_dialogTitle;
    request.filter = m_filter;
    const FileEditLogic& paths = GetPaths();
    size_t pos = paths.GetStartPosition();
    if (!paths.AtEnd(pos)) {
        const std::string first = paths.GetNextPathName(pos);
        struct stat st {};
        const bool exists = ::stat(first.c_str(), &st) == 0;
        // The file name is prefilled when the first path is an existing non-folder, or when it
        // need not exist and is not a folder: without kFecOpen, a missing /tmp/new.txt gives the
        // name new.txt, while an existing folder gives no name.
        if ((exists && !S_ISDIR(st.st_mode)) || (!request.mustExist && !IsFolder(first))) {
            const size_t slash = first.rfind('/');
            request.fileName = slash == std::string::npos ? first : first.substr(slash + 1);
        }
        // The dialog opens in the nearest folder of the first path that exists.
        request.folder = FileEditLogic::NearestExistingFolder(first);
    }
    const std::optional<std::vector<std::string>> chosen = m_dialogs->BrowseFiles(this, request);
    std::optional<std::string> text;
    // A cancel or an empty selection leaves the text empty, so the event carries none and nothing
    // is written.
    if (chosen && !chosen->empty())
        text = FileEditLogic::FormatSelection(*chosen);
    if (Notify(wxEVT_FILEEDIT_AFTER_BROWSE, text) && text)
        SetValue(Wx(*text));
}

void CFileEditCtrl::DropItems(const std::vector<std::string>& items) {
    // An empty drop is ignored outright and sends no event.
    if (items.empty())
        return;
    // The dropped items are joined into one text according to the flags.
    const std::string text = FileEditLogic::JoinDropped(items, m_flags);
    if (Notify(wxEVT_FILEEDIT_AFTER_DROP, text))
        SetValue(Wx(text));
}

}  // namespace controls
