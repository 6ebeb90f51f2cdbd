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

wxDEFINE_EVENT(EVT_FILES_CLIENT_LEFT, wxThreadEvent);
wxDEFINE_EVENT(EVT_FILES_SESSION_REMOVED, wxThreadEvent);

void SetLookFromTheme(controls::VividLook& look) {
    using controls::ThemeValues;
    look.lineColor = ThemeValues::kLine;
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

void Post(wxEvtHandler* target, wxEventType type, uint64_t sessionId, int clientId) {
    auto* event = new wxThreadEvent(type);
    event->SetPayload<uint64_t>(sessionId);
    event->SetInt(clientId);
    wxQueueEvent(target, event);
}

}  // namespace

CCSSFileView::CCSSFileView(wxWindow* parent, wxWindowID id, wxWindow* owner, CGlimmoraServer& server,
                           const controls::ThemeResources& theme)
    : CTabPage(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      m_server(server),
      m_theme(theme),
      m_owner(owner) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_tree = new CFilesTreeCtrl(this, kIdTree, server);
    SetLookFromTheme(m_tree->Look());
    m_filter = new controls::CFilterEdit(this, kIdFilter);
    m_clear = new controls::CHoverButton(this, kIdClear);
    m_clear->LoadStateImages();
    m_clear->SetToolTipText("Clear Filter");
    if (m_theme.IsCreated()) {
        m_filter->SetFont(m_theme.textFont);
        m_filter->SetBackgroundColour(m_theme.backgroundBrush.GetColour());
        m_filter->SetForegroundColour(m_theme.textColor);
    }

    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutPage(); });
    Bind(wxEVT_PAINT, &CCSSFileView::OnPaint, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_tree->SetFocus(); });
    m_filter->Bind(wxEVT_TEXT,
                   [this](wxCommandEvent&) { m_tree->SetFilterText(m_filter->GetValue().utf8_string()); });
    m_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_filter->SetValue(""); });
    Bind(EVT_EDIT_CSS_FILE, [this](EditCssFileEvent& event) {
        if (m_owner && m_owner != this)
            m_owner->ProcessWindowEvent(event);
        else
            event.Skip();
    });
    Bind(EVT_FILES_CLIENT_LEFT, &CCSSFileView::OnLeft, this);
    Bind(EVT_FILES_SESSION_REMOVED, &CCSSFileView::OnRemoved, this);
    LayoutPage();
    m_server.AddHandler(this);
}

CCSSFileView::~CCSSFileView() {
    // Waits for calls in progress; events they queued go with the window.
    m_server.RemoveHandler(this);
}

void CCSSFileView::LayoutPage() {
    const int edge = std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, this));
    // At least the text control's own height under the current theme and font.
    m_filterHeight = std::max(
        {16, edge + (m_theme.IsCreated() ? m_theme.textHeight : GetCharHeight()), m_filter->GetBestSize().y});
    const wxSize size = GetClientSize();
    const int h = m_filterHeight;
    m_clear->SetSize(size.x - 20, h / 2 - 8, 16, 16);
    m_filter->SetSize(5, 0, std::max(0, size.x - 25), h);
    m_tree->SetSize(0, h + 1, size.x, std::max(0, size.y - h - 1));
    Refresh();
}

void CCSSFileView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(m_theme.IsCreated() ? m_theme.backgroundBrush
                                    : wxBrush(controls::ColorRefToWx(controls::ThemeValues::kBackground)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetPen(wxPen(m_theme.IsCreated() ? m_theme.lineColor
                                        : controls::ColorRefToWx(controls::ThemeValues::kLine)));
    dc.DrawLine(0, m_filterHeight, size.x, m_filterHeight);
}

void CCSSFileView::OnClientJoined(ServerInfo* session, int clientId) {
    // A page's joins wait once, however often it sends its connect.
    if (session && m_joins.Push(PageEventQueue::Kind::kJoined, session->id, {}, clientId))
        CallAfter([this] {
            for (const PageEventQueue::Event& join : m_joins.Take())
                OnJoined(join.sessionId, join.pageId);
        });
}

void CCSSFileView::OnClientLeft(ServerInfo* session, int clientId) {
    if (session)
        Post(this, EVT_FILES_CLIENT_LEFT, session->id, clientId);
}

void CCSSFileView::OnSessionRemoved(ServerInfo* session) {
    if (session)
        Post(this, EVT_FILES_SESSION_REMOVED, session->id, 0);
}

void CCSSFileView::OnJoined(uint64_t sessionId, int clientId) {
    // Copies, each taken under the server's locks; none is held while the tree changes.
    std::vector<std::string> files;
    std::string name;
    {
        CGlimmoraServer::SessionRef session = m_server.FindSession(sessionId);
        if (!session)
            return;
        m_server.GetSessionFiles(session.get(), files);
        name = m_server.GetServerName(session.get());
    }
    m_tree->AddSession(sessionId, name, clientId, files);
}

void CCSSFileView::OnLeft(wxThreadEvent& event) {
    m_tree->Model().RemoveClient(event.GetPayload<uint64_t>(), event.GetInt());
}

void CCSSFileView::OnRemoved(wxThreadEvent& event) {
    m_tree->RemoveSessionItem(event.GetPayload<uint64_t>());
}
