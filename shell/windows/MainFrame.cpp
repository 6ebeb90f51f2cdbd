/*
 * Builds and runs the program's main frame: the client panel under an info bar for listener
 * failures, a three-pane status bar, and a notification-area icon with its menu. Menu commands go
 * first to the Editor page through the client, otherwise to OnMenu's switch; MainWindowModel gives
 * enable, check and text states from the facts gathered in Facts. Server notices arrive on the
 * user-interface thread through OnThreadSafeObj and refresh the listener display, the client count
 * and balloons. Update results come back through m_ui.Dispatch; closing runs RequestExit,
 * CloseWhenUnwound, then Shutdown.
 */
#include "shell/windows/MainFrame.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <thread>

#include "controls/ExtendedMessageBox.h"
#include "controls/ModalLoops.h"
#include "controls/TabPage.h"
#include "controls/WorkArea.h"
#include "core/base/FailureLog.h"
#include "core/base/PathHelpers.h"
#include "core/base/Settings.h"
#include "core/update/Updater.h"
#include "css/CCSSParser.h"
#include "server/FlashPolicyServer.h"
#include "server/GlimmoraServer.h"
#include "server/HttpResourceServer.h"
#include "shell/dialogs/AboutDlg.h"
#include "shell/dialogs/BookmarkBrowserSelection.h"
#include "shell/dialogs/CssFormattingOptionsDlg.h"
#include "shell/dialogs/GlimmoraSettingsDlg.h"
#include "shell/model/AppSettingsKeys.h"
#include "shell/model/GlimmoraAppAccess.h"
#include "shell/model/ListenerNotice.h"
#include "shell/windows/ChildView.h"
#include "shell/windows/ChildViewMenuBar.h"
#include "shell/windows/ShellEvents.h"

using namespace mainmenus;

namespace {

constexpr int kStatusPaneCount = 3;

// Icons 125 (server active) and 136 (server inactive), drawn here.
wxBitmapBundle ServerIcon(bool active) {
    // Draws a disc in four sizes: transparent outside radius outer, white inside 0.45 of it, a
    // green ring when active, grey otherwise. Example: at size 16 the centre is 7.5, outer 7.5 and
    // inner 3.375, so pixel (0,0), about 10.6 away, stays transparent.
    wxVector<wxBitmap> sizes;
    for (int size : {16, 24, 32, 48}) {
        wxImage image(size, size);
        // InitAlpha followed by clearing every alpha value makes the whole image transparent
        // before the disc is drawn.
        image.InitAlpha();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                image.SetAlpha(x, y, 0);
        const double centre = (size - 1) / 2.0;
        const double outer = size / 2.0 - 0.5;
        const double inner = outer * 0.45;
        const unsigned char r = active ? 0 : 128, g = active ? 191 : 128, b = active ? 38 : 128;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double dx = x - centre, dy = y - centre;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > outer)
                    continue;
                if (d < inner)
                    image.SetRGB(x, y, 255, 255, 255);
                else
                    image.SetRGB(x, y, r, g, b);
                image.SetAlpha(x, y, 255);
            }
        }
        sizes.push_back(wxBitmap(image));
    }
    return wxBitmapBundle::FromBitmaps(sizes);
}

void AppendItems(wxMenu& menu, const Menu& definition) {
    // Separators carry no id; check items are made checkable so OnUpdateUi's checked state can
    // show.
    for (const Item& item : definition.items) {
        if (item.kind == Item::kSeparator) {
            menu.AppendSeparator();
            continue;
        }
        // The help string is what the status bar's pane 0 shows while the item is highlighted
        // (SetStatusBarPane(0)).
        const wxString help = wxString::FromUTF8(StatusPrompt(item.prompt));
        if (item.kind == Item::kCheck)
            menu.AppendCheckItem(ToolkitId(item.id), wxString::FromUTF8(item.label), help);
        else
            menu.Append(ToolkitId(item.id), wxString::FromUTF8(item.label), help);
    }
}

listenernotice::Listener ListenerOf(const std::string& what, comm::CCommServerSocketBase& server,
                                    bool needed) {
    // A snapshot of one server socket's state; needed is true for the two listeners pages rely on
    // and false for the policy listener.
    listenernotice::Listener listener;
    listener.what = what;
    listener.port = server.GetPort();
    listener.listening = server.IsRunning();
    listener.reason = server.GetListenError();
    listener.error = server.GetListenErrno();
    listener.needed = needed;
    return listener;
}

// The servers pages reach: the session server, the resource server, the Flash policy server.
std::vector<listenernotice::Listener> CurrentListeners(IGlimmoraApp& app) {
    std::vector<listenernotice::Listener> listeners;
    listeners.push_back(ListenerOf("pages", *app.GetServer().GetWebSocketServer().GetServer(), true));
    listeners.push_back(ListenerOf("the page script", *app.GetResourceServer().GetServer(), true));
    // The policy server may be absent; it is then left out of the list.
    if (CFlashPolicyServer* policy = app.GetPolicyServer())
        listeners.push_back(ListenerOf("the Flash policy", *policy->GetServer(), false));
    return listeners;
}

}  // namespace

CMainFrame::CSystemTrayEx::CSystemTrayEx(CMainFrame& owner) : m_owner(owner) {
    Initialise();
}

std::unique_ptr<wxMenu> CMainFrame::CSystemTrayEx::LoadMenu() {
    auto menu = std::make_unique<wxMenu>();
    AppendItems(*menu, TrayMenu());
    return menu;
}

void CMainFrame::CSystemTrayEx::OnHostChanged() {
    m_owner.OnTrayHostChanged();
}

void CMainFrame::CSystemTrayEx::CustomizeMenu(wxMenu& menu) {
    // The default item and the enable states come from MainWindowModel for the frame's current
    // facts.
    const TrayMenuState state = MainWindowModel::TrayMenuOf(m_owner.Facts());
    SetMenuDefaultItem(ToolkitId(state.defaultItem));
    if (wxMenuItem* show = menu.FindItem(ToolkitId(kShow)))
        show->Enable(state.showEnabled);
    if (wxMenuItem* hide = menu.FindItem(ToolkitId(kHideInTray)))
        hide->Enable(state.hideEnabled);
}

// The base::CThreadSafeObjHandle cast picks the frame's handler base for the four notice kinds;
// m_monitored takes m_notices and m_model takes m_monitored, so each is built before the next.
CMainFrame::CMainFrame(IGlimmoraApp& app, MainFrameOptions options)
    : m_app(app),
      m_options(std::move(options)),
      m_tray(*this),
      m_clients(CGlimmoraServer::LocalClientId),
      m_notices(app.GetServer(), static_cast<base::CThreadSafeObjHandle&>(*this), m_window,
                {sessionnotice::kClientJoined, sessionnotice::kClientLeft, sessionnotice::kServerStarted,
                 sessionnotice::kServerStopped}),
      m_monitored(app.GetServer(), m_notices),
      m_model(m_monitored, m_ui) {
    // Without an injected box the real ExtendedMessageBox is used; ShowBox always goes through
    // m_options.showBox.
    if (!m_options.showBox) {
        m_options.showBox = [](const controls::MESSAGE_BOX_PARAMS& params, wxWindow* owner,
                               const std::string& text, const std::string& caption, unsigned style) {
            return controls::ExtendedMessageBox(&params, owner, text, caption.c_str(), style);
        };
    }
    base::UpdaterConfig config;
    // The options can replace the update host, program folder and connect timeout; empty or
    // non-positive values keep the defaults.
    config.serverUrl = m_options.updateUrl.empty() ? base::DefaultUpdateUrl() : m_options.updateUrl;
    config.productName = "Glimmora";
    config.version = kVersion;
    config.programFolder =
        m_options.programFolder.empty() ? base::GetModuleFolder() : m_options.programFolder;
    config.productId = kProductId;
    // A static member that gets this frame back through context; it can be called from the
    // updater's thread.
    config.callback = &CMainFrame::OnUpdateResult;
    config.context = this;
    config.caFile = m_options.updateCaFile;
    if (m_options.updateConnectTimeoutMs > 0)
        config.connectTimeoutMs = m_options.updateConnectTimeoutMs;
    // Read once; a read-only program folder stops automatic downloads in OnUpdateTimer and
    // downloads after a manual check in ShowCheckOutcome.
    m_programFolderReadOnly = !base::IsFolderWritable(config.programFolder);
    m_updater = std::make_unique<base::CUpdater>(config);

    m_updateTimer.Bind(wxEVT_TIMER, &CMainFrame::OnUpdateTimer, this);
    // The close timer retries CloseWhenUnwound until no modal loop is left.
    m_closeTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseWhenUnwound(); });
}

CMainFrame::~CMainFrame() {
    // Shutdown may already have run from OnCloseWindow; m_serverShutDown keeps the server model
    // from being shut down twice.
    Shutdown();
}

bool CMainFrame::Create() {
    // The default frame style without its maximize box.
    const long style = wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX;
    if (!wxFrame::Create(nullptr, wxID_ANY, mainframetexts::kTitle, wxDefaultPosition, wxSize(520, 600),
                         style))
        return false;
    SetMinSize(wxSize(kMinWidth, kMinHeight));
    PlaceOnScreen();
    {
        wxIconBundle icons;
        const wxBitmapBundle bundle = ServerIcon(true);
        // Three sizes from the active-server bundle become the window's icons.
        for (int size : {16, 32, 48}) {
            wxIcon icon;
            icon.CopyFromBitmap(bundle.GetBitmap(wxSize(size, size)));
            icons.AddIcon(icon);
        }
        SetIcons(icons);
    }

    // The frame shows no menu bar of its own: the program's menus sit in the tab row.
    m_client = CreateClientWindow();
    if (!m_client)
        return false;
    // Must follow CreateClientWindow: the sizer built there places m_client below the info bar.
    CreateListenerNotice();

    CreateStatusPanes();

    // F6 and Shift+F6 move focus forward and back through the client's controls, by way of the
    // menu handler bound to these two ids.
    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_NORMAL, WXK_F6, wxID_FORWARD);
    keys[1].Set(wxACCEL_SHIFT, WXK_F6, wxID_BACKWARD);
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            if (m_client)
                m_client->Navigate(event.GetId() == wxID_FORWARD ? wxNavigationKeyEvent::IsForward
                                                                 : wxNavigationKeyEvent::IsBackward);
        },
        wxID_FORWARD, wxID_BACKWARD);

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    // Focus given to the frame is passed on to the client panel.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
        if (m_client)
            m_client->SetFocus();
    });
    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this);
    // Skip keeps the frame's default size handling; the update label is moved to pane 1's new
    // rectangle.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceUpdatePane();
    });

    // A desktop without a notification area is no failure: the icon comes when one appears.
    if (!m_tray.Create(ServerIcon(false)))
        base::LogFailure("main window", "add the notification-area icon",
                         "no notification area is running yet");
    m_tray.SetNotificationTarget(this);
    MainWindowFacts facts = Facts();
    // Facts() reads IsShown(), still false here, so shown is forced true for the tray's default
    // item.
    facts.shown = true;  // the program shows the window once it is made
    SetTrayDefault(facts);
    UpdateTrayTooltip();

    // The server starts only after the tray and the panes exist, since its notices update them;
    // ShowListeners shows the state right after.
    m_app.GetServer().Start();
    ShowListeners();
    // The automatic update check waits m_options.updateCheckDelayMs after start.
    m_updateTimer.StartOnce(m_options.updateCheckDelayMs);
    if (m_app.GetKeepOnTop())
        SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
    return true;
}

// The menus come back as raw pointers; CreateClientWindow wraps each in a unique_ptr at once.
std::vector<std::pair<wxMenu*, wxString>> CMainFrame::BuildMenus(const std::vector<Menu>& menus) {
    std::vector<std::pair<wxMenu*, wxString>> built;
    for (const Menu& definition : menus) {
        auto* menu = new wxMenu();
        AppendItems(*menu, definition);
        built.emplace_back(menu, wxString::FromUTF8(definition.title));
    }
    return built;
}

CChildView* CMainFrame::CreateClientWindow() {
    auto* client =
        new CChildView(this, wxID_ANY, m_app.GetServer(), m_app.GetTheme(), m_app.GetEditViewServices());
    std::vector<CChildViewMenuBar::Entry> menus;
    // Ownership of each menu passes to its menu bar entry.
    for (const auto& [menu, title] : BuildMenus(TabRowMenus()))
        menus.push_back({title, std::unique_ptr<wxMenu>(menu)});
    client->GetMenuBar()->SetMenus(std::move(menus));
    return client;
}

void CMainFrame::CreateStatusPanes() {
    wxStatusBar* bar = CreateStatusBar(kStatusPaneCount, wxSTB_DEFAULT_STYLE);
    const int pad = 16;
    // Pane 0 stretches (-1); panes 1 and 2 are as wide as their longest text plus 16 pixels.
    const int widths[kStatusPaneCount] = {-1, bar->GetTextExtent(mainframetexts::kUpdateReadyPane).x + pad,
                                          bar->GetTextExtent(mainframetexts::kClientsPaneWidth).x + pad};
    bar->SetStatusWidths(kStatusPaneCount, widths);
    // Menu help strings go to pane 0.
    SetStatusBarPane(0);
    // Pane 1 shows a coloured wxStaticText laid over the field instead of status text;
    // PlaceUpdatePane keeps it over the field.
    m_updatePane = new wxStaticText(bar, wxID_ANY, "");
    m_updatePane->SetForegroundColour(controls::ColorRefToWx(mainframetexts::kUpdateReadyColor));
    SetStatusText(mainframetexts::kIdle, 0);
    SetPane(kPaneClients, mainframetexts::ClientsText(0));
    PlaceUpdatePane();
}

void CMainFrame::PlaceUpdatePane() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar || !m_updatePane)
        return;
    wxRect field;
    // Deflate(2) keeps the label 2 pixels inside the field on each side.
    if (bar->GetFieldRect(1, field))
        m_updatePane->SetSize(field.Deflate(2));
}

// kPaneUpdate writes the label over field 1, kPaneClients field 2; any other pane changes nothing
// but still reaches the observer.
void CMainFrame::SetPane(int pane, const std::string& text) {
    if (pane == kPaneUpdate) {
        if (m_updatePane)
            m_updatePane->SetLabel(wxString::FromUTF8(text));
        PlaceUpdatePane();
    } else if (pane == kPaneClients) {
        SetStatusText(wxString::FromUTF8(text), 2);
    }
    if (m_options.observer)
        m_options.observer->OnPaneText(pane, text);
}

wxString CMainFrame::GetPaneText(int pane) const {
    if (pane == kPaneUpdate)
        return m_updatePane ? m_updatePane->GetLabel() : wxString();
    const wxStatusBar* bar = GetStatusBar();
    if (!bar)
        return wxString();
    // Any pane other than the clients pane reads field 0.
    return bar->GetStatusText(pane == kPaneClients ? 2 : 0);
}

void CMainFrame::UpdateTrayTooltip() {
    // The listener status goes on a second line of the tooltip when there is one.
    std::string tip = mainframetexts::TrayTooltip(m_model.IsListening(), m_app.GetServer().GetPort());
    const std::string status = listenernotice::StatusText(CurrentListeners(m_app));
    if (!status.empty())
        tip += "\n" + status;
    m_tray.SetTooltipText(wxString::FromUTF8(tip));
    if (m_options.observer)
        m_options.observer->OnTrayState(listenernotice::PagesCanJoin(CurrentListeners(m_app)), tip);
}

void CMainFrame::PlaceOnScreen() {
    controls::PlaceCentred(*this);
}

void CMainFrame::CreateListenerNotice() {
    m_listenerNotice = new wxInfoBar(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_listenerNotice, 0, wxEXPAND);
    sizer->Add(m_client, 1, wxEXPAND);
    SetSizer(sizer);
}

void CMainFrame::ShowListeners() {
    const std::vector<listenernotice::Listener> listeners = CurrentListeners(m_app);
    UpdateTrayTooltip();
    SetServerIcon(listenernotice::PagesCanJoin(listeners));
    const std::string status = listenernotice::StatusText(listeners);
    SetStatusText(wxString::FromUTF8(status.empty() ? std::string(mainframetexts::kIdle) : status), 0);
    const std::string text = listenernotice::NoticeText(listeners);
    // Nothing changes when the text is the same and either empty or already on show; the same
    // non-empty text whose bar was closed is shown again.
    if (!m_listenerNotice || (text == m_listenerText && (text.empty() || m_listenerNotice->IsShown())))
        return;
    m_listenerText = text;
    if (text.empty())
        m_listenerNotice->Dismiss();
    else
        m_listenerNotice->ShowMessage(wxString::FromUTF8(text), wxICON_ERROR);
    // Layout lets the sizer give the client the space the info bar takes or frees.
    Layout();
}

wxString CMainFrame::GetListenerNotice() const {
    return m_listenerNotice && m_listenerNotice->IsShown() ? wxString::FromUTF8(m_listenerText) : wxString();
}

void CMainFrame::SetServerIcon(bool active) {
    m_tray.SetIcon(ServerIcon(active));
}

void CMainFrame::Notify(const std::string& title, const std::string& text) {
    const wxString wideTitle = wxString::FromUTF8(title);
    m_tray.ShowBalloon(wxString::FromUTF8(text), &wideTitle);
    if (m_options.observer)
        m_options.observer->OnBalloon(title, text);
}

// kPageEventsWaiting means client notices are queued and drained in OnPageEventsWaiting; the other
// two carry their own object, and other types are ignored.
void CMainFrame::OnThreadSafeObj(int type, base::CThreadSafeObj* obj) {
    switch (type) {
        case sessionnotice::kPageEventsWaiting:
            OnPageEventsWaiting(m_notices.Queue());
            break;
        case sessionnotice::kServerStarted:
            // The started notice's "listening" text counts as listening only when it is "1".
            OnServerStarted(sessionnotice::TextOf(*obj, "listening") == "1");
            break;
        case sessionnotice::kServerStopped:
            OnServerStopped();
            break;
        default:
            break;
    }
}

void CMainFrame::OnPageEventsWaiting(PageEventQueue& queue) {
    // Notices other than joins and leaves are ignored.
    for (const sessionnotice::Notice& notice : queue.Take()) {
        if (notice->GetType() == sessionnotice::kClientJoined)
            OnClientJoined(sessionnotice::ClientOf(*notice));
        else if (notice->GetType() == sessionnotice::kClientLeft)
            OnClientLeft(sessionnotice::ClientOf(*notice));
    }
}

void CMainFrame::OnClientJoined(int clientId) {
    // An empty text from the client count leaves the pane as it is.
    const std::string text = m_clients.Joined(clientId);
    if (!text.empty())
        SetPane(kPaneClients, text);
}

void CMainFrame::OnClientLeft(int clientId) {
    const std::string text = m_clients.Left(clientId);
    if (!text.empty())
        SetPane(kPaneClients, text);
}

void CMainFrame::OnServerStarted(bool listening) {
    ShowListeners();
    const int port = m_app.GetServer().GetPort();
    Notify(mainframetexts::ServerStartTitle(listening), mainframetexts::ServerStartText(listening, port));
}

void CMainFrame::OnServerStopped() {
    ShowListeners();
}

void CMainFrame::RequestClose() {
    // exchange lets only the first request through; later ones return while that close is pending.
    if (m_closing.exchange(true))
        return;
    // CallAfter lets the current handler, such as a menu command, return before modal loops are
    // ended.
    CallAfter([this] { CloseWhenUnwound(); });
}

void CMainFrame::RequestExit() {
    if (EditorAgreesToLeave())
        RequestClose();
}

bool CMainFrame::EditorAgreesToLeave() {
    // Refused while closing or while already asking, so a second exit request during the Editor
    // page's prompt does not ask again.
    if (m_closing || m_askingToExit)
        return false;
    m_askingToExit = true;
    controls::CTabPage* editor = m_client ? m_client->GetEditorPage() : nullptr;
    // Without an Editor page there is nothing to ask; otherwise the page's answer decides.
    const bool leave = !editor || editor->OnPageLeaving();
    m_askingToExit = false;
    return leave;
}

void CMainFrame::CloseWhenUnwound() {
    // Open menus and dialogs are ended and their loops left first; so are the loops of prompts
    // that are no dialogs (the application cancels those).
    const bool ended = m_modalLoops.EndAll();
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    const wxEventLoopBase* main = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    // Closing is retried every kCloseRetryMs while loops were just ended, a tracked loop still
    // runs or a nested event loop is active; Close runs only from the main loop.
    if (ended || m_modalLoops.AnyRunning() || (main && active && active != main)) {
        if (!m_closeTimer.IsRunning())
            m_closeTimer.Start(kCloseRetryMs);
        return;
    }
    m_closeTimer.Stop();
    // Close(true) cannot be vetoed, so OnCloseWindow goes straight on to Shutdown and Destroy.
    Close(true);
}

void CMainFrame::RestartApplication() {
    // The program closes as on Exit: Cancel keeps it running, and no restart is left set.
    if (!EditorAgreesToLeave())
        return;
    // Set only after the editor agreed, so a cancelled exit leaves no restart pending.
    m_app.SetRestartOnExit();
    RequestClose();
}

void CMainFrame::Activate() {
    Show(true);
    SetTrayDefault(Facts());
    Raise();
}

void CMainFrame::OnCloseWindow(wxCloseEvent& event) {
    // The close box is the user's exit.
    if (event.CanVeto() && !m_closing) {
        // The close is vetoed and deferred: RequestExit asks the Editor page first and, if it
        // agrees, closes again with m_closing set.
        event.Veto();
        CallAfter([this] { RequestExit(); });
        return;
    }
    // Reached when the close cannot be vetoed or a close is already under way.
    m_closing = true;
    Shutdown();
    Destroy();
}

void CMainFrame::Shutdown() {
    // Set first, so update results arriving during shutdown are dropped in OnUpdateResult and
    // ShowCheckOutcome.
    m_closing = true;
    m_updateTimer.Stop();
    m_closeTimer.Stop();
    // The user's check and the updater's thread end first, so no result arrives once the
    // window goes; the cancel ends their talk with the host at once.
    if (m_updater)
        m_updater->Cancel();
    if (m_checkThread.joinable())
        m_checkThread.join();
    // Ends the busy cursor of a check that never reported back; the exchange keeps
    // ShowCheckOutcome from ending it a second time.
    if (m_checking.exchange(false))
        wxEndBusyCursor();
    // The updater goes only after the check thread that uses it is joined.
    m_updater.reset();
    m_tray.RemoveIcon();
    // m_serverShutDown keeps the server model from being shut down and the notices unregistered
    // again when Shutdown runs a second time from the destructor.
    if (!m_serverShutDown) {
        m_serverShutDown = true;
        m_model.Shutdown();
        m_notices.Unregister();
    }
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    // The client's pages come first (the Editor page's own commands).
    if (m_client && m_client->OfferCommand(event))
        return;
    // Toolkit ids are mapped back to the program's commands; ids not handled here are skipped on.
    switch (CommandOfToolkitId(event.GetId())) {
        case kOpen:
            OnOpen();
            break;
        case kAppExit:
        case kTrayExit:
            RequestExit();
            break;
        case kKeepOnTop:
            OnKeepOnTop();
            break;
        case kCopyScriptTag:
            OnCopyScriptTag();
            break;
        case kBookmarklets: {
            CBookmarkBrowserSelection dialog(this, m_app.GetResourcePort());
            dialog.ShowModal();
            break;
        }
        case kFormatting: {
            CCssFormattingOptionsDlg dialog(m_app.GetFormattingHost(), this);
            dialog.ShowModal();
            break;
        }
        case kConfigure: {
            CGlimmoraSettingsDlg dialog(this, m_app.GetSettingsHost(), m_app.GetServer().GetConnections());
            dialog.ShowModal();
            // Settings are saved and the listeners redisplayed however the dialog was closed,
            // since its result is not read.
            m_app.SaveSettings();
            ShowListeners();
            break;
        }
        case kStartMonitoring:
            m_model.StartMonitoring();
            break;
        case kStopMonitoring:
            // The window goes on painting and answering while the pages take their grace.
            m_model.StopMonitoring();
            break;
        case kCheckForUpdate:
            OnCheckForUpdate();
            break;
        case kShow:
            Show(true);
            SetTrayDefault(Facts());
            break;
        case kHideInTray:
            // Hiding happens only when the model allows it for the current facts.
            if (MainWindowModel::TrayMenuOf(Facts()).hideEnabled) {
                Hide();
                SetTrayDefault(Facts());
            }
            break;
        case kSave:
            OnSave();
            break;
        default:
            event.Skip();
            break;
    }
}

MainWindowFacts CMainFrame::Facts() const {
    MainWindowFacts facts;
    facts.shown = IsShown();
    facts.trayAvailable = m_tray.IsShownByHost();
    facts.keepOnTop = m_app.GetKeepOnTop();
    facts.programFolderReadOnly = m_programFolderReadOnly;
    facts.updateReady = m_updateReady;
    return facts;
}

void CMainFrame::SetTrayDefault(const MainWindowFacts& facts) {
    // RefreshMenu makes the tray take up the new default item.
    m_tray.SetMenuDefaultItem(ToolkitId(MainWindowModel::TrayMenuOf(facts).defaultItem));
    m_tray.RefreshMenu();
}

void CMainFrame::OnTrayHostChanged() {
    if (m_closing)
        return;
    // With the window hidden and no host showing the tray icon, the window could not be reached,
    // so it is shown.
    if (!IsShown() && !m_tray.IsShownByHost()) {
        Show(true);
        Raise();
    }
    SetTrayDefault(Facts());
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
    // Every window's own update event comes by here on each idle: the facts (one of them asks the
    // X server) are read only for the main window's commands.
    const int command = CommandOfToolkitId(event.GetId());
    if (!MainWindowModel::Handles(command)) {
        event.Skip();
        return;
    }
    // Each part of the state is optional; a part left unset leaves that property as the toolkit
    // had it.
    const CommandState state = m_model.StateOf(command, Facts());
    if (state.enabled)
        event.Enable(*state.enabled);
    if (state.checked)
        event.Check(*state.checked);
    if (state.text)
        event.SetText(wxString::FromUTF8(*state.text));
}

void CMainFrame::OnOpen() {
    CSettings& settings = m_app.GetSettings();
    CSettingsSection* recent = settings.GetSection(appsettings::kRecentSection);
    // The last folder used starts the dialog; the default is empty when none was saved.
    const std::string folder = settings.GetString(recent, appsettings::kRecentOpenCss, "");
    wxFileDialog dialog(this, "Open Css File", wxString::FromUTF8(folder), "",
                        "CSS Styles Sheets (*.css)|*.css", wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    if (paths.empty())
        return;
    // The server opens each chosen file; the folder of the first is remembered for next time.
    for (const wxString& path : paths)
        m_app.GetServer().OpenLocalFile(path.utf8_string().c_str());
    settings.SetString(recent, appsettings::kRecentOpenCss, base::GetFolderPart(paths[0].utf8_string()));
}

void CMainFrame::OnCopyScriptTag() {
    // When the clipboard cannot be opened, nothing is copied and no box is shown.
    if (!wxTheClipboard->Open())
        return;
    wxTheClipboard->Clear();
    wxTheClipboard->SetData(
        new wxTextDataObject(wxString::FromUTF8(mainframetexts::ScriptTag(m_app.GetResourcePort()))));
    // Flush leaves the text on the clipboard after the program exits.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

void CMainFrame::OnKeepOnTop() {
    // The window style holds the current state; the setting saved is the new one.
    const bool onTop = (GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0;
    SetWindowStyleFlag(onTop ? GetWindowStyleFlag() & ~wxSTAY_ON_TOP : GetWindowStyleFlag() | wxSTAY_ON_TOP);
    m_app.SetKeepOnTop(!onTop);
}

void CMainFrame::OnSave() {
    // Only after a successful save is the saved notice queued to the client.
    if (!m_app.GetDocument().SaveFile())
        return;
    if (m_client)
        wxQueueEvent(m_client->GetEventHandler(), new wxCommandEvent(EVT_ON_HOTKEY_SAVED));
}

void CMainFrame::OnCheckForUpdate() {
    // Once an update is ready, the command offers a restart instead of checking again.
    if (m_updateReady) {
        if (ShowBox(updateprompts::ReadyBox(m_updater->GetNewVersion()), nullptr) == controls::kIdYes)
            RestartApplication();
        return;
    }
    // The check talks to the update host on a thread of its own; its answer comes back here.
    if (m_checking.exchange(true))
        return;
    // The exchange above keeps a second check from starting while one runs. A finished earlier
    // thread is joined before m_checkThread is reused, since assigning to a joinable std::thread
    // ends the program.
    if (m_checkThread.joinable())
        m_checkThread.join();
    wxBeginBusyCursor();
    m_checkThread = std::thread([this] {
        const bool found = m_updater->CheckForUpdate();
        // The answer is handed to the user-interface thread; the worker shows nothing itself.
        m_ui.Dispatch([this, found] { ShowCheckOutcome(found); });
    });
}

void CMainFrame::ShowCheckOutcome(bool found) {
    // When Shutdown has already cleared m_checking the outcome is dropped, so the busy cursor ends
    // only once.
    if (!m_checking.exchange(false))
        return;
    wxEndBusyCursor();
    if (m_closing)
        return;
    using updateprompts::CheckOutcome;
    CheckOutcome outcome = CheckOutcome::kUpToDate;
    if (found) {
        outcome = CheckOutcome::kNewVersion;
        // Passed to updateprompts::ForResult with the result of the download requested next, then
        // cleared.
        m_manualUpdateCheck = true;
        if (!m_programFolderReadOnly)
            m_updater->RequestDownload();
    } else if (!m_updater->GetLastFailureReason().empty()) {
        // Nothing found with a failure reason means the host was not reached; with no reason the
        // program is up to date.
        outcome = CheckOutcome::kHostUnreachable;
    }
    ShowBox(updateprompts::CheckBox(outcome, m_programFolderReadOnly, m_updater->GetNewVersion()), nullptr);
}

void CMainFrame::OnUpdateTimer(wxTimerEvent&) {
    m_updateTimer.Stop();
    // No automatic download into a read-only program folder.
    if (m_programFolderReadOnly || !m_updater)
        return;
    const unsigned days = m_updater->GetDaysSinceLastCheck();
    // The automatic path only: the setting's interval in days against the days since the last
    // check.
    if (updateprompts::ShouldCheckAutomatically(false, m_app.GetUpdateCheckDays(), days))
        m_updater->RequestDownload();
}

void CMainFrame::OnUpdateResult(int result, bool programFolderReadOnly, void* context) {
    // Static, so the frame comes in through context; once it is closing, results are dropped.
    auto* frame = static_cast<CMainFrame*>(context);
    if (!frame || frame->m_closing)
        return;
    // The update thread shows nothing: the user-interface thread does.
    frame->m_ui.Dispatch(
        [frame, result, programFolderReadOnly] { frame->ShowUpdateResult(result, programFolderReadOnly); });
}

void CMainFrame::ShowUpdateResult(int result, bool programFolderReadOnly) {
    const updateprompts::ResultAction action =
        updateprompts::ForResult(result, programFolderReadOnly, m_manualUpdateCheck, m_closing);
    // Cleared after each result, so only the download that followed a manual check counts as
    // manual.
    m_manualUpdateCheck = false;
    if (action.postReady)
        OnUpdateReady();
    if (action.box) {
        // The box has no owner while the window is hidden in the tray.
        const int answer = ShowBox(*action.box, IsShown() ? this : nullptr);
        if (action.box->restartOnYes && answer == controls::kIdYes)
            RestartApplication();
    } else if (action.balloon) {
        Notify(action.balloon->title, action.balloon->text);
    }
}

void CMainFrame::OnUpdateReady() {
    m_updateReady = true;
    // m_updateReady goes into Facts, and the pane text into pane 1.
    SetPane(kPaneUpdate, mainframetexts::kUpdateReadyPane);
}

int CMainFrame::ShowBox(const updateprompts::Box& box, wxWindow* owner) {
    controls::MESSAGE_BOX_PARAMS params;
    params.options |= controls::MESSAGE_BOX_PARAMS::kOptionTwoTone;
    // Custom captions are used only when the box sets one; an empty one of the pair is then passed
    // on empty.
    if (!box.yesCaption.empty() || !box.noCaption.empty()) {
        params.useCustomCaptions = true;
        params.captions[controls::kCapYes] = box.yesCaption;
        params.captions[controls::kCapNo] = box.noCaption;
    }
    // ButtonIdOf reduces the raw answer to the button id that callers compare with kIdYes.
    return controls::ButtonIdOf(m_options.showBox(params, owner, box.text, box.title, box.style));
}
