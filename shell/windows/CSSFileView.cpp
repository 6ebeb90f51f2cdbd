/*
 * The Files tab page: a filter edit with a clear button above a CFilesTreeCtrl of sessions and
 * their files, drawn in the theme's colours. Typing in the filter goes to m_model, the clear
 * button empties the filter, and EditCssFile events are handed to the owner window. A
 * SessionNotices subscription delivers objects back to this page through OnThreadSafeObj, which
 * feeds m_model. The subscription is reset first in the destructor.
 */
#include "shell/windows/CSSFileView.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/ExtendedMessageBox.h"
#include "controls/FilterEdit.h"
#include "controls/HoverButton.h"
#include "controls/ThemeResources.h"
#include "controls/model/ThemeValues.h"
#include "shell/windows/FilesTreeCtrl.h"
#include "shell/windows/ShellEvents.h"

namespace {

void SetLookFromTheme(controls::VividLook& look) {
    using controls::ThemeValues;
    look.lineColor = ThemeValues::kLine;
    // Equal colour pairs give flat bands; folders get kNoBand.
    look.backgroundColor1 = look.backgroundColor2 = ThemeValues::kGroup;
    look.horizontalGradient = false;
    look.rootColor1 = look.rootColor2 = ThemeValues::kTreeRootBackground;
    look.selectedColor1 = look.selectedColor2 = ThemeValues::kTreeSelectedBackground;
    look.folderColor1 = look.folderColor2 = controls::VividLook::kNoBand;
    look.leafColor1 = look.leafColor2 = ThemeValues::kTreeLeafBackground;
    look.rootText = ThemeValues::kTreeRootText;
    look.folderText = ThemeValues::kTreeFolderText;
    look.leafText = ThemeValues::kTreeLeafText;
    look.selectedText = ThemeValues::kTreeSelectedText;
}

}  // namespace

CCSSFileView::CCSSFileView(wxWindow* parent, wxWindowID id, wxWindow* owner, CGlimmoraServer& server,
                           const controls::ThemeResources& theme)
    : CTabPage(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      m_theme(theme),
      m_owner(owner),
      m_sessions(server) {
    // wxBG_STYLE_PAINT goes with the buffered paint DC; OnPaint fills the whole client area
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_tree = new CFilesTreeCtrl(this, kIdTree, m_model);
    SetLookFromTheme(m_tree->Look());
    m_filter = new controls::CFilterEdit(this, kIdFilter);
    m_clear = new controls::CHoverButton(this, kIdClear);
    m_clear->LoadStateImages();
    m_clear->SetToolTipText("Clear Filter");
    // Without a created theme the filter keeps its default font and colours.
    if (m_theme.IsCreated()) {
        m_filter->SetFont(m_theme.textFont);
        m_filter->SetBackgroundColour(m_theme.backgroundBrush.GetColour());
        m_filter->SetForegroundColour(m_theme.textColor);
    }

    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutPage(); });
    Bind(wxEVT_PAINT, &CCSSFileView::OnPaint, this);
    // Focus given to the page goes on to the tree.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_tree->SetFocus(); });
    m_filter->Bind(wxEVT_TEXT,
                   [this](wxCommandEvent&) { m_model.OnFilterText(m_filter->GetValue().utf8_string()); });
    // SetValue raises the text event, so the model also sees the filter cleared.
    m_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_filter->SetValue(""); });
    Bind(EVT_EDIT_CSS_FILE, [this](EditCssFileEvent& event) {
        // The event goes to the owner unless there is none or the owner is this page; Skip then
        // lets it propagate normally.
        if (m_owner && m_owner != this)
            m_owner->ProcessWindowEvent(event);
        else
            event.Skip();
    });
    LayoutPage();
    // The page itself, as a CThreadSafeObjHandle, receives the posted objects for the three kinds
    // listed.
    m_notices = std::make_unique<SessionNotices>(
        server, static_cast<base::CThreadSafeObjHandle&>(*this), m_window,
        SessionNotices::Kinds{sessionnotice::kClientJoined, sessionnotice::kClientLeft,
                              sessionnotice::kSessionRemoved});
}

CCSSFileView::~CCSSFileView() {
    // Waits for notifications in progress; the objects they posted go with the window.
    m_notices.reset();
}

void CCSSFileView::OnThreadSafeObj(int type, base::CThreadSafeObj* obj) {
    // m_notices is checked because the destructor resets it.
    if (type == sessionnotice::kPageEventsWaiting && m_notices)
        m_model.OnPageEventsWaiting(m_notices->Queue());
    else if (type == sessionnotice::kSessionRemoved)
        m_model.OnSessionRemoved(sessionnotice::SessionOf(*obj));
}

void CCSSFileView::LayoutPage() {
    // A negative metric is clamped to 0.
    const int edge = std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, this));
    // At least the text control's own height under the current theme and font.
    m_filterHeight = std::max(
        {16, edge + (m_theme.IsCreated() ? m_theme.textHeight : GetCharHeight()), m_filter->GetBestSize().y});
    const wxSize size = GetClientSize();
    const int h = m_filterHeight;
    // The 16×16 button sits 20 px from the right edge, centred in the row: h = 20 gives y = 2.
    m_clear->SetSize(size.x - 20, h / 2 - 8, 16, 16);
    // The filter starts at x = 5 and stops short of the button, clamped at zero width.
    m_filter->SetSize(5, 0, std::max(0, size.x - 25), h);
    // The tree starts below the one-pixel separator drawn at y = h.
    m_tree->SetSize(0, h + 1, size.x, std::max(0, size.y - h - 1));
    Refresh();
}

void CCSSFileView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Theme values are used when the theme is created, fixed ThemeValues otherwise.
    dc.SetBrush(m_theme.IsCreated() ? m_theme.backgroundBrush
                                    : wxBrush(controls::ColorRefToWx(controls::ThemeValues::kBackground)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetPen(wxPen(m_theme.IsCreated() ? m_theme.lineColor
                                        : controls::ColorRefToWx(controls::ThemeValues::kLine)));
    // The separator row at m_filterHeight is the one the tree's layout leaves free.
    dc.DrawLine(0, m_filterHeight, size.x, m_filterHeight);
}

void CCSSFileView::AddSession(SessionId sessionId, const std::string& name, int clientId,
                              const std::vector<std::string>& files) {
    m_tree->AddSession(sessionId, name, clientId, files);
}

void CCSSFileView::RemoveClient(SessionId sessionId, int clientId) {
    // The client is removed through the tree's model rather than a tree method.
    m_tree->Model().RemoveClient(sessionId, clientId);
}

void CCSSFileView::RemoveSession(SessionId sessionId) {
    m_tree->RemoveSessionItem(sessionId);
}

void CCSSFileView::SetFilterText(const std::string& text) {
    m_tree->SetFilterText(text);
}
