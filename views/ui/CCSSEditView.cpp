/*
 * Builds the style-sheet edit page: session and file combos, a toolbar, a filter edit with a clear
 * button, and the grid. User actions go to CCSSEditViewModel, which drives the page back through
 * the IEditViewHost methods. A document parser or prompts the caller does not supply are created
 * and owned here, and the grid preview exists only when a server is given. The model's timers are
 * wrapped in CModelTimer objects. The destructor stops notices first, drops timers and model, and
 * destroys the children before the preview.
 */
#include "views/ui/CCSSEditView.h"

#include <wx/bookctrl.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/time.h>
#include <wx/toplevel.h>

#include "controls/FilterEdit.h"
#include "controls/ThemeResources.h"
#include "css/CCSSParser.h"
#include "views/model/ServerGridPreview.h"
#include "views/ui/EditViewLayout.h"
#include "views/ui/MessageBoxEditPrompts.h"

namespace views {

namespace {

wxRect ToWx(const EditViewLayout::Rect& rect) {
    // Negative layout sizes are clamped to zero, because wx reads -1 as a request for a default
    // size.
    return wxRect(rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
}

}  // namespace

CCSSEditView::CCSSEditView(wxWindow* parent, wxWindowID id, const EditViewServices& services)
    : CTabPage(parent, id), m_services(services) {
    // wxAutoBufferedPaintDC in OnPaint needs the paint background style, which leaves all erasing
    // to the paint handler.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // After these defaults m_services.document and m_services.prompts are never null, and the
    // model below dereferences both.
    if (!m_services.document) {
        m_ownDocument = std::make_unique<CCSSParser>();
        m_services.document = m_ownDocument.get();
    }
    if (!m_services.prompts) {
        m_ownPrompts = std::make_unique<CMessageBoxEditPrompts>();
        m_services.prompts = m_ownPrompts.get();
    }
    // The sessions object is made even when no server is given, while the preview requires one.
    m_sessions = std::make_unique<CServerEditSessions>(m_services.server);
    if (m_services.server)
        m_preview = std::make_unique<CServerGridPreview>(*m_services.server);
    // A theme counts only once it is created; otherwise the controls keep the system colours.
    const controls::ThemeResources* theme =
        m_services.theme && m_services.theme->IsCreated() ? m_services.theme : nullptr;

    m_filterEdit = new controls::CFilterEdit(this, kFilterEditId);
    m_clearButton = new controls::CHoverButton(this, kClearButtonId);
    m_clearButton->LoadStateImages();
    if (theme) {
        m_filterEdit->SetFont(theme->textFont);
        m_filterEdit->SetForegroundColour(theme->textColor);
        m_filterEdit->SetBackgroundColour(theme->backgroundBrush.GetColour());
    }

    // m_preview may be null here when there is no server.
    m_grid = new CCSSGridCtrl(this, wxID_ANY, m_preview.get());
    SetGridFont();

    m_comboFont = wxFont(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS).FaceName("Arial"));
    m_sessionCombo = new controls::CXTipComboBox(this, kSessionComboId);
    m_fileCombo = new controls::CXTipComboBox(this, kFileComboId);
    m_sessionCombo->SetFont(m_comboFont);
    m_fileCombo->SetFont(m_comboFont);

    m_toolBar = new CCSSEditViewToolBar(this);
    m_clearButton->SetToolTipText("Clear Filter");

    IEditViewHost& host = *this;
    // The model needs the grid's model, so it is built after the grid, and the timer wrappers need
    // the model's timers, so they are built after it.
    m_model = std::make_unique<CCSSEditViewModel>(*m_sessions, m_grid->GetModel(), *m_services.document,
                                                  m_services.colors, *m_services.prompts, host, m_clock,
                                                  CCSSEditViewModel::Loading::kInBackground);
    m_filterTimer = std::make_unique<CModelTimer>(m_model->GetFilterTimer());
    m_sliceTimer = std::make_unique<CModelTimer>(m_model->GetSliceTimer());
    m_loadRetryTimer = std::make_unique<CModelTimer>(m_model->GetLoadRetryTimer());
    m_grid->SetModalDialogListener([this](bool shown) {
        if (shown) {
            m_model->OnModalDialogShown();
            return;
        }
        // Once the helper's action that opened the dialog has returned.
        CallAfter([this] { m_model->OnModalDialogClosed(); });
    });

    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutChildren(); });
    Bind(wxEVT_PAINT, &CCSSEditView::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CCSSEditView::OnCharHook, this);
    // Focus that lands on the page itself is passed to the grid from the event loop, after this
    // event's default handling, which Skip keeps.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        CallAfter([this] { m_grid->SetFocus(); });
    });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        event.Skip();
        SetGridFont();
    });
    m_sessionCombo->Bind(wxEVT_CHOICE,
                         [this](wxCommandEvent&) { m_model->ChooseSession(m_sessionCombo->GetSelection()); });
    m_fileCombo->Bind(wxEVT_CHOICE,
                      [this](wxCommandEvent&) { m_model->ChooseFile(m_fileCombo->GetSelection()); });
    m_filterEdit->Bind(wxEVT_TEXT, &CCSSEditView::OnFilterText, this);
    // SetValue raises wxEVT_TEXT, so clearing reaches the model through OnFilterText like typing
    // does.
    m_clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_filterEdit->SetValue(wxEmptyString); });
    // Only ids from kNewStyle through kDisable reach OnTool and OnUpdateTool.
    Bind(wxEVT_TOOL, &CCSSEditView::OnTool, this, CCSSEditViewModel::kNewStyle, CCSSEditViewModel::kDisable);
    Bind(wxEVT_UPDATE_UI, &CCSSEditView::OnUpdateTool, this, CCSSEditViewModel::kNewStyle,
         CCSSEditViewModel::kDisable);
    for (int standard : {wxID_COPY, wxID_CUT, wxID_PASTE, wxID_UNDO, wxID_REDO})
        Bind(wxEVT_MENU, &CCSSEditView::OnStandardEdit, this, standard);
    // This answers the asynchronous query started in ClipboardHasText: either Unicode or plain
    // text counts as text.
    Bind(wxEVT_CLIPBOARD_CHANGED, [this](wxClipboardEvent& event) {
        m_clipboard.Answered(event.SupportsFormat(wxDF_UNICODETEXT) || event.SupportsFormat(wxDF_TEXT));
    });

    LayoutChildren();
    // Notices are registered last, once the model exists to handle them. Without a server the page
    // gets none.
    if (m_services.server)
        m_notices = std::make_unique<SessionNotices>(
            *m_services.server, static_cast<base::CThreadSafeObjHandle&>(*this), m_window,
            SessionNotices::Kinds{sessionnotice::kClientJoined, sessionnotice::kApplyFilter,
                                  sessionnotice::kCreateRule, sessionnotice::kSessionRemoved,
                                  sessionnotice::kFileModified, sessionnotice::kUploadFailed});
}

CCSSEditView::~CCSSEditView() {
    // No notification arrives once this returns; the ones already posted go with the window.
    if (m_notices)
        m_notices->Unregister();
    // The timer wrappers are released before the model whose timers they wrap.
    m_filterTimer.reset();
    m_sliceTimer.reset();
    m_loadRetryTimer.reset();
    // Stops the sheet loader; what it posted goes with the window. The model's deferred page
    // events refer to the notices' queue, which goes after it.
    m_model.reset();
    m_notices.reset();
    // The grid uses the preview: it goes first.
    DestroyChildren();
}

void CCSSEditView::SelectSessionFile(SessionId sessionId, const std::string& relativePath) {
    m_model->SelectSessionFile(sessionId, relativePath);
}

void CCSSEditView::RefreshGrid() {
    m_model->RefreshGrid();
}

void CCSSEditView::OnHotkeySaved() {
    m_model->OnHotkeySaved();
}

bool CCSSEditView::OnPageLeaving() {
    return m_model->OnPageLeaving();
}

bool CCSSEditView::OnPageEntering() {
    return m_model->OnPageEntering();
}

// ---- The server's notifications: message objects, resolved by id on the UI thread ----

void CCSSEditView::OnThreadSafeObj(int type, base::CThreadSafeObj* obj) {
    const SessionId sessionId = sessionnotice::SessionOf(*obj);
    switch (type) {
        case sessionnotice::kPageEventsWaiting:
            // Bounded in the notices' queue, taken by the model when they can run.
            if (m_notices)
                m_model->RunPageEvents(m_notices->Queue());
            break;
        case sessionnotice::kSessionRemoved:
            m_model->OnSessionRemoved(sessionId);
            break;
        case sessionnotice::kFileModified:
            m_model->OnFileModified(sessionId, sessionnotice::TextOf(*obj, "local"),
                                    sessionnotice::TextOf(*obj, "remote"));
            break;
        case sessionnotice::kUploadFailed:
            m_model->OnUploadFailed(sessionId, sessionnotice::TextOf(*obj, "local"),
                                    sessionnotice::TextOf(*obj, "remote"));
            break;
        default:
            break;
    }
}

// ---- IEditViewHost ----

void CCSSEditView::CombosChanged() {
    // A combo is cleared and refilled only when its items differ from the model's; the selection
    // is set every time.
    const auto fill = [](controls::CXTipComboBox* combo, const std::vector<wxString>& items, int selection) {
        bool same = combo->GetCount() == items.size();
        for (size_t i = 0; same && i < items.size(); ++i)
            same = combo->GetString(static_cast<unsigned>(i)) == items[i];
        if (!same) {
            combo->Clear();
            for (const wxString& item : items)
                combo->Append(item);
        }
        combo->SetSelection(selection);
    };
    std::vector<wxString> sessions, files;
    for (const auto& item : m_model->GetSessionItems())
        sessions.push_back(wxString::FromUTF8(item.name));
    for (const std::string& file : m_model->GetFileItems())
        files.push_back(wxString::FromUTF8(file));
    fill(m_sessionCombo, sessions, m_model->GetSessionSelection());
    fill(m_fileCombo, files, m_model->GetFileSelection());
}

void CCSSEditView::FilterTextChanged() {
    // The flag makes OnFilterText ignore any text event raised while the model's own filter is
    // written in, so it is not sent back to the model.
    m_settingFilter = true;
    m_filterEdit->ChangeValue(wxString::FromUTF8(m_model->GetFilterText()));
    m_settingFilter = false;
}

void CCSSEditView::GridRebuilt() {
    // While a sheet loads the page says so in the grid's place.
    const bool loading = m_model && m_model->IsLoading();
    // Visibility changes only when it flips. The page is repainted then, so OnPaint draws or
    // removes the loading text.
    if (m_grid->IsShown() == loading) {
        m_grid->Show(!loading);
        Refresh();
    }
    m_grid->Refresh();
    m_grid->Update();
}

void CCSSEditView::PostSheetRead() {
    // The model handles a finished read later from the event loop, not inside the caller of
    // PostSheetRead.
    CallAfter([this] { m_model->OnSheetRead(); });
}

void CCSSEditView::RaiseMainWindow() {
    // Without a given main window, the page's own top-level parent is raised.
    wxWindow* main = m_services.mainWindow ? m_services.mainWindow : wxGetTopLevelParent(this);
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(main)) {
        top->Raise();
        // Window managers may refuse to raise a window the user is not using.
        if (!top->IsActive())
            top->RequestUserAttention();
    }
}

bool CCSSEditView::IsPageShown() {
    // A page of a tab control is shown while its tab is chosen; a page of its own always.
    const auto* book = dynamic_cast<const wxBookCtrlBase*>(GetParent());
    return !book || book->GetCurrentPage() == this;
}

bool CCSSEditView::ClipboardHasText() {
    // The answer arrives as an event and counts from the next update.
    return m_clipboard.HasText([this] {
        // The query is sent only when a clipboard object exists.
        if (wxTheClipboard)
            wxTheClipboard->IsSupportedAsync(this);
    });
}

// ---- Window ----

void CCSSEditView::LayoutChildren() {
    // Layout waits until both the grid and the toolbar exist.
    if (!m_grid || !m_toolBar)
        return;
    const controls::ThemeResources* theme =
        m_services.theme && m_services.theme->IsCreated() ? m_services.theme : nullptr;
    int edge = wxSystemSettings::GetMetric(wxSYS_EDGE_X, this);
    // GetMetric returns -1 for a metric the platform lacks; 2 pixels are used then.
    if (edge < 0)
        edge = 2;
    // At least the text control's own height under the current theme and font.
    m_filterHeight = std::max(
        EditViewLayout::FilterHeight(edge, theme ? theme->textHeight : m_filterEdit->GetCharHeight()),
        m_filterEdit->GetBestSize().y);
    const wxSize client = GetClientSize();
    const int comboHeight = m_sessionCombo->GetBestSize().y;
    const int toolBarHeight = m_toolBar->GetBestSize().y;
    const EditViewLayout layout =
        EditViewLayout::Compute({0, 0, client.x, client.y}, comboHeight, toolBarHeight, m_filterHeight);
    // Freeze and Thaw apply all the moves as one redraw.
    Freeze();
    m_sessionCombo->SetSize(ToWx(layout.sessionCombo));
    m_fileCombo->SetSize(ToWx(layout.fileCombo));
    m_toolBar->SetSize(ToWx(layout.toolBar));
    m_clearButton->SetSize(ToWx(layout.clearButton));
    m_filterEdit->SetSize(ToWx(layout.filterEdit));
    m_grid->SetSize(ToWx(layout.grid));
    Thaw();
    Refresh();
}

void CCSSEditView::SetGridFont() {
    // The user-interface font; GTK has no separate menu font.
    m_gridFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_grid->SetFont(m_gridFont);
    m_grid->Refresh();
}

void CCSSEditView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const controls::ThemeResources* theme =
        m_services.theme && m_services.theme->IsCreated() ? m_services.theme : nullptr;
    dc.SetBackground(theme ? theme->backgroundBrush : wxBrush(GetBackgroundColour()));
    dc.Clear();
    // The separator is drawn one pixel above the grid. While the grid is hidden, the loading text
    // is drawn 8 pixels inside the grid's place.
    const int y = m_grid->GetPosition().y - 1;
    dc.SetPen(wxPen(theme ? theme->lineColor : wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW), 1));
    dc.DrawLine(0, y, GetClientSize().x, y);
    if (!m_grid->IsShown()) {
        dc.SetFont(m_gridFont);
        dc.SetTextForeground(theme ? theme->textColor : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.DrawText(kLoadingText, m_grid->GetPosition() + wxPoint(8, 8));
    }
}

void CCSSEditView::OnCharHook(wxKeyEvent& event) {
    // Auto-repeats are not told apart: GTK leaves the flag unset in this event, and both keys
    // are spent by their first press (the filter is empty, the document saved).
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        // Escape goes to the model first; only if the model returns false does the key pass on to
        // other handlers.
        if (m_model->OnEscape())
            return;
    } else if ((event.GetKeyCode() == 'S' || event.GetKeyCode() == 's') &&
               event.GetModifiers() == wxMOD_CONTROL) {
        // GetModifiers must equal Control alone, so Ctrl+Shift+S is not taken. Ctrl+S always saves
        // and is always consumed.
        m_model->Save();
        return;
    }
    event.Skip();
}

void CCSSEditView::OnFilterText(wxCommandEvent&) {
    // Text the model wrote itself through FilterTextChanged is not sent back to it.
    if (!m_settingFilter)
        m_model->SetFilterText(m_filterEdit->GetValue().ToStdString(wxConvUTF8));
}

void CCSSEditView::OnTool(wxCommandEvent& event) {
    m_model->Execute(event.GetId());
}

void CCSSEditView::OnUpdateTool(wxUpdateUIEvent& event) {
    const int id = event.GetId();
    bool known = false;
    bool check = false;
    // The loop does not stop at a match, so if an id appears twice the last entry decides whether
    // it is checked.
    for (const auto& entry : CCSSEditViewModel::ToolBarEntries())
        if (entry.id == id) {
            known = true;
            check = entry.check;
        }
    if (!known) {
        // Ids that are not toolbar entries are left to other handlers.
        event.Skip();
        return;
    }
    const CCSSEditViewModel::CommandState state = m_model->GetCommandState(id);
    event.Enable(state.enabled);
    if (check)
        event.Check(state.checked);
}

void CCSSEditView::OnStandardEdit(wxCommandEvent& event) {
    using Edit = CCSSEditViewModel::StandardEdit;
    switch (event.GetId()) {
        case wxID_COPY:
            m_model->RunStandardEdit(Edit::Copy);
            break;
        case wxID_CUT:
            m_model->RunStandardEdit(Edit::Cut);
            break;
        case wxID_PASTE:
            m_model->RunStandardEdit(Edit::Paste);
            break;
        case wxID_UNDO:
            m_model->RunStandardEdit(Edit::Undo);
            break;
        case wxID_REDO:
            m_model->RunStandardEdit(Edit::Redo);
            break;
        default:
            // Other ids bound here are skipped to the next handler.
            event.Skip();
            break;
    }
}

}  // namespace views
