/*
 * Runs the program's life around the toolkit's application object. RunGlimmora installs a
 * CGlimmoraApp and enters the toolkit. OnInit then either hands this start to a running instance,
 * hands a ready update to the installer and declines, or loads settings and assets and shows the
 * main frame. Settings flow from LoadSettings into the servers, connection records and document
 * flags, and SaveSettings writes them back at exit. Asset file changes reach OnAppFileModified
 * through m_dispatcher. Problems found along the way gather in m_notice, and PostNotice shows them
 * in one box.
 */
#include "shell/app/GlimmoraApp.h"

#include <wx/image.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "controls/ExtendedMessageBox.h"
#include "controls/UiPrompter.h"
#include "core/base/FailureLog.h"
#include "core/base/FileChangeWatcher.h"
#include "core/base/PathHelpers.h"
#include "core/ui/ThreadSafeObjEvent.h"
#include "core/update/Updater.h"
#include "platform/Process.h"
#include "server/ConnectionRecordSettings.h"
#include "shell/app/PromptMap.h"
#include "shell/dialogs/AboutDlg.h"
#include "shell/model/AppSettingsKeys.h"
#include "shell/model/MainMenus.h"
#include "shell/model/StartupArguments.h"

// The toolkit gets the app's factory and wxGetApp here but no main; RunGlimmora installs the
// instance itself.
wxIMPLEMENT_APP_NO_MAIN(CGlimmoraApp);

namespace {

constexpr const char* kColorsFile = "css-colors.dat";
constexpr const char* kCatalogFile = "css-properties.xml";

// The app object may already be gone when a signal arrives, hence the wxTheApp check.
void OnSignal(int) {
    if (wxTheApp)
        wxGetApp().OnTerminationSignal();
}

}  // namespace

// These initialisers rely on the header's member order: m_prompts exists before m_server, each
// table before its in-use pointer, and m_options before the watcher's delay is read. The resource
// server's lambda reads the session port on every call, so a later SetPort is seen.
CGlimmoraApp::CGlimmoraApp(GlimmoraAppOptions options)
    : m_options(std::move(options)),
      m_server(&m_prompts),
      m_catalog(MakeCssCatalogTable()),
      m_colors(MakeCssColorTable()),
      m_catalogInUse(m_catalog.Get()),
      m_colorsInUse(m_colors.Get()),
      m_assetsWatcher(std::make_unique<base::CFileChangeWatcher>(m_options.assetsWatchDelayMs)),
      m_policyServer(std::make_unique<CFlashPolicyServer>()),
      m_resources(std::make_unique<CHTTPResourceServer>([this] { return m_server.GetPort(); })) {
    m_document.flags = CSS_FORMAT_INDENT_PROPERTIES;
    m_instance = std::make_unique<CSingleInstance>(this, &m_dispatcher);
    SetAppName("Glimmora");
    SetVendorName("Orvane Soft");
}

// The servers stop before their members go. The policy server is released early only for a
// restart, so that the new process can bind its ports.
CGlimmoraApp::~CGlimmoraApp() {
    m_resources->Stop();
    m_resources.reset();
    m_assetsWatcher.reset();
    m_server.Stop();
    if (m_restartOnExit) {
        // The new process becomes the running instance and binds the same ports: free them first.
        m_instance->CloseOtherInstance();
        m_policyServer.reset();
        if (platform::StartProgram({base::GetModulePath()}, "") <= 0)
            base::LogFailure("application", "start the program again", "the program could not be started");
    }
}

// A false return from OnInit ends the toolkit without a run loop; the 0 left here becomes the
// process's exit code in RunGlimmora.
bool CGlimmoraApp::Decline() {
    if (m_options.declinedExitCode)
        *m_options.declinedExitCode = 0;
    return false;
}

bool CGlimmoraApp::OnInit() {
    base::CUpdater::PrepareUpdateFolder();
    const StartupArguments arguments =
        StartupArguments::Parse(base::GetCommandLineArgs(), base::GetCurrentFolder());
    // A path from the command line wins, because GetSettingsPath searches only while this is
    // empty.
    m_settingsPath = arguments.configPath;

    if (arguments.uninstall) {
        CloseRunningInstance();
        return Decline();
    }
    // An instance that is registered but no longer alive is stale: it is forgotten, and this
    // process takes over.
    if (m_instance->IsFound()) {
        if (m_instance->IsOtherAlive()) {
            if (arguments.cleanup)
                base::CUpdater::CleanupAfterUpdate();
            m_instance->SendActivate();
            // Files that cannot be opened go too: the running instance tells why.
            std::vector<std::string> files = arguments.files;
            for (const StartupNotice::File& file : arguments.unopenable)
                files.push_back(file.path);
            for (const std::string& file : files)
                if (!m_instance->SendCommandLine(file.c_str()))
                    base::LogFailure("application", "hand " + file + " to the running instance",
                                     "it did not take the file");
            return Decline();
        }
        m_instance->ForgetFound();
    }
    // Failing to register is only logged: the program still starts, just without a single-instance
    // guard.
    if (!m_instance->Create())
        base::LogFailure("application", "become the running instance", m_instance->GetLastError());

    // If the installer starts, this process ends; if it fails, start-up goes on. Cleanup runs only
    // when no update is waiting.
    if (base::CUpdater::IsUpdateReady()) {
        if (base::CUpdater::RunInstaller(base::GetModuleFolder()))
            return Decline();
    } else if (arguments.cleanup) {
        base::CUpdater::CleanupAfterUpdate();
    }

    wxInitAllImageHandlers();
    m_theme.Create();
    SetSignalHandler(SIGTERM, &OnSignal);
    SetSignalHandler(SIGINT, &OnSignal);
    Bind(
        wxEVT_MENU,
        [](wxCommandEvent&) {
            CAboutDlg dialog(wxTheApp->GetTopWindow());
            dialog.ShowModal();
        },
        mainmenus::ToolkitId(mainmenus::kAbout));

    // Settings and assets load before the window exists, so what they add to m_notice is shown by
    // PostNotice once the frame can own the box.
    LoadSettings();
    LoadAssets();
    m_document.SetCatalog(m_catalogInUse);
    m_document.SetColors(m_colorsInUse);
    if (m_assetsWatcher->Start(&CGlimmoraApp::OnAssetFileChanged, this)) {
        m_assetsWatcher->AddFile(kColorsFile, AssetsFolder());
        m_assetsWatcher->AddFile(kCatalogFile, AssetsFolder());
    } else {
        base::LogFailure("application", "watch the assets folder", "the watcher did not start");
    }

    m_frame = new CMainFrame(*this, m_options.frame);
    if (!m_frame->Create()) {
        base::LogFailure("application", "create the main window", "the window could not be made");
        // Windows belong to the toolkit, so the failed frame is destroyed, not deleted.
        m_frame->Destroy();
        m_frame = nullptr;
        return false;
    }
    SetTopWindow(m_frame);
    // m_frame is cleared when the frame is destroyed, so OnActivate, the signal path and
    // PostNotice never use a dead window; Skip lets other handlers run.
    m_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_frame)
            m_frame = nullptr;
        event.Skip();
    });
    m_frame->Show(true);
    // This flag lets OnExit save settings only after a full start, so a declined start never
    // overwrites the file.
    m_initialised = true;

    for (const std::string& file : arguments.files)
        m_server.OpenLocalFile(file.c_str());
    for (const StartupNotice::File& file : arguments.unopenable)
        m_notice.files.push_back(file);
    if (m_options.observer)
        m_options.observer->OnStarted(*this);
    PostNotice();
    return true;
}

void CGlimmoraApp::PostNotice() {
    // While a box is pending, new notices join it instead of posting another.
    if (m_noticePosted || m_notice.Empty())
        return;
    m_noticePosted = true;
    CallAfter([this] {
        // The flag is cleared and the notice emptied before the box shows, because the box runs
        // its own loop; a notice added during that loop posts a new box.
        m_noticePosted = false;
        const std::string text = m_notice.Text();
        m_notice = {};
        controls::MESSAGE_BOX_PARAMS params;
        // A showBox supplied in the frame options takes the place of the message box.
        if (m_options.frame.showBox)
            m_options.frame.showBox(params, m_frame, text, StartupNotice::kTitle, StartupNotice::kStyle);
        else
            controls::ExtendedMessageBox(&params, m_frame, text, StartupNotice::kTitle,
                                         StartupNotice::kStyle);
    });
}

int CGlimmoraApp::OnExit() {
    if (m_options.observer)
        m_options.observer->OnEnding();
    // Pending prompts are cancelled before the settings are saved, so no waiting question holds up
    // the end.
    CancelPrompts();
    if (m_initialised)
        SaveSettings();
    m_assetsWatcher->Stop();
    return wxApp::OnExit();
}

int CGlimmoraApp::FilterEvent(wxEvent& event) {
    const int result = base::FilterThreadSafeObjEvent(event);
    // Event_Skip means the event is not a message object, so the toolkit handles it as usual.
    return result != wxEventFilter::Event_Skip ? result : wxApp::FilterEvent(event);
}

void CGlimmoraApp::OnTerminationSignal() {
    CancelPrompts();
    // If the frame is already closing, nothing more is done. Without a frame, nothing would end
    // the loop, so it is ended here.
    if (m_frame && !m_frame->IsClosing())
        m_frame->RequestClose();
    else if (!m_frame)
        ExitMainLoop();
}

void CGlimmoraApp::OnClose() {
    CancelPrompts();
    // Unlike a signal, a close request with no frame does not end the run loop.
    if (m_frame && !m_frame->IsClosing())
        m_frame->RequestClose();
}

void CGlimmoraApp::CancelPrompts() {
    // Questions still waiting are answered with cancel, so that no worker and no prompt's loop
    // keeps the end waiting.
    m_prompts.CancelAll();
    controls::CUiPrompter::Shared().CancelAll();
}

void CGlimmoraApp::OnActivate() {
    if (m_frame)
        m_frame->Activate();
}

void CGlimmoraApp::OnCommandLine(const char* text) {
    // A null text counts as empty; an empty reason means the file can be opened.
    const std::string reason = StartupArguments::WhyNotOpenable(text ? text : "");
    if (reason.empty()) {
        m_server.OpenLocalFile(text);
        return;
    }
    m_notice.files.push_back({text ? text : "", reason});
    PostNotice();
}

void CGlimmoraApp::CloseRunningInstance() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseRunningTimeoutMs);
    // Each round asks the other instance to close, then waits 100 ms. It stops when none is found
    // or the one found has died, and gives up after kCloseRunningTimeoutMs.
    while (std::chrono::steady_clock::now() < end) {
        if (!m_instance->IsFound())
            return;
        if (!m_instance->IsOtherAlive()) {
            m_instance->ForgetFound();
            return;
        }
        m_instance->CloseOtherInstance(CSingleInstance::kCloseTimeoutMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    base::LogFailure("application", "close the running instance", "it did not end within 8 seconds");
}

// Chosen once and cached: an existing settings file is preferred, otherwise a path in a writable
// data folder.
std::string CGlimmoraApp::GetSettingsPath() {
    if (m_settingsPath.empty()) {
        m_settingsPath = base::FindDataFile(kSettingsRelativePath);
        if (m_settingsPath.empty())
            m_settingsPath =
                base::FindWritableDataFolder(appsettings::kSettingsFolder) + appsettings::kSettingsFile;
    }
    return m_settingsPath;
}

bool CGlimmoraApp::ListenForResources(int port) {
    comm::CCommServerSocketBase* server = m_resources->GetServer();
    // Already listening on this port: nothing restarts. Otherwise the old listener stops before
    // the new port is tried.
    if (server->IsRunning() && server->GetPort() == port)
        return true;
    m_resources->Stop();
    if (m_resources->Start(port))
        return true;
    base::LogFailure("application", "serve the page script on port " + std::to_string(port),
                     "the port could not be bound");
    return false;
}

void CGlimmoraApp::LoadSettings() {
    // No settings file yet is normal: every key keeps its default.
    const std::string path = GetSettingsPath();
    struct stat info {};
    // A missing file is skipped silently. Only a file that exists and fails to load is logged and
    // reported to the user.
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && !m_settings.Load(path)) {
        base::LogFailure("application", "load the settings from " + path, m_settings.GetLastError());
        m_notice.settingsError = m_settings.GetLastError();
    }

    appsettings::Values values;
    // The current interval is passed in as the starting value. Keys that Read replaces are
    // gathered for the notice.
    values.updateInterval = m_updateInterval;
    appsettings::Read(m_settings, values, &m_notice.replaced);
    m_keepOnTop = values.keepOnTop;
    // A changed port restarts the session server only if it was already listening.
    if (values.port != m_server.GetPort()) {
        m_server.SetPort(values.port);
        if (IsSessionListening())
            m_server.Start();
    }
    m_updateInterval = values.updateInterval;
    ListenForResources(values.resourcePort);
    LoadConnectionRecords(m_settings, m_server.GetConnections(), &m_notice.replaced);
    m_document.flags = values.formatFlags;
}

void CGlimmoraApp::SaveSettings() {
    appsettings::Values values;
    values.keepOnTop = m_keepOnTop;
    values.port = m_server.GetPort();
    values.resourcePort = m_resources->GetPort();
    values.updateInterval = m_updateInterval;
    values.formatFlags = m_document.flags;
    appsettings::Write(m_settings, values);
    SaveConnectionRecords(m_settings, m_server.GetConnections());
    const std::string path = GetSettingsPath();
    // An empty path counts as a failed save, and the observer hears the result either way.
    const bool saved = !path.empty() && m_settings.Save(path);
    if (!saved)
        base::LogFailure("application", "save the settings to " + path, m_settings.GetLastError());
    if (m_options.observer)
        m_options.observer->OnSettingsSaved(path, saved);
}

bool CGlimmoraApp::IsSessionListening() const {
    // GetWebSocketServer is reached only through a non-const reference, hence the cast.
    return const_cast<CGlimmoraServer&>(m_server).GetWebSocketServer().GetServer()->IsRunning();
}

void CGlimmoraApp::MoveResourceServer(int port) {
    // Unlike ListenForResources, this always restarts, even on the same port.
    m_resources->Stop();
    if (!m_resources->Start(port))
        base::LogFailure("application", "serve the page script on port " + std::to_string(port),
                         "the port could not be bound");
}

views::EditViewServices CGlimmoraApp::GetEditViewServices() {
    views::EditViewServices services;
    services.server = &m_server;
    services.document = &m_document;
    // The lambda reads m_colorsInUse when called, so a reloaded list is seen. mainWindow is a copy
    // of m_frame taken now and may be null.
    services.colors = [this] { return m_colorsInUse; };
    services.theme = &GetTheme();
    services.mainWindow = m_frame;
    return services;
}

std::string CGlimmoraApp::AssetsFolder() const {
    const std::string root = m_options.assetsRoot.empty() ? base::GetCurrentFolder() : m_options.assetsRoot;
    // The root is joined to "assets/" without a separator, so assetsRoot must end with one.
    return root + "assets/";
}

void CGlimmoraApp::LoadAssets() {
    const std::string folder = AssetsFolder();
    // A failed load is logged, and the pointer still takes what the table holds. Property names
    // are rebuilt only after a successful catalogue load.
    if (!m_colors.Reload(folder + kColorsFile))
        base::LogFailure("application", "load the colour names", m_colors.LastError());
    m_colorsInUse = m_colors.Get();
    if (m_catalog.Reload(folder + kCatalogFile))
        RebuildPropertyNames();
    else
        base::LogFailure("application", "load the property catalogue", m_catalog.LastError());
    m_catalogInUse = m_catalog.Get();
}

void CGlimmoraApp::RebuildPropertyNames() {
    m_propertyNames.clear();
    std::vector<std::string> names;
    m_catalog.Get()->ListCssPropertyNames(names);
    for (const std::string& name : names)
        m_propertyNames.push_back(wxString::FromUTF8(name).ToStdWstring());
}

// The folder is ignored and only the two asset names count. Work is handed to m_dispatcher, so
// reloading runs where the dispatcher runs calls, not in the watcher's callback.
void CGlimmoraApp::OnAssetFileChanged(const std::string&, const std::string& name, void* context) {
    auto* app = static_cast<CGlimmoraApp*>(context);
    int which = 0;
    if (name == kColorsFile)
        which = 1;
    else if (name == kCatalogFile)
        which = 2;
    if (which != 0)
        app->m_dispatcher.Dispatch([app, which] { app->OnAppFileModified(which); });
}

// Each reload swaps in a new shared pointer; anyone holding the old one keeps the old table.
// Unlike LoadAssets, property names are rebuilt even after a failed catalogue reload.
void CGlimmoraApp::OnAppFileModified(int which) {
    const std::string folder = AssetsFolder();
    size_t entries = 0;
    if (which == 1) {
        if (!m_colors.Reload(folder + kColorsFile))
            base::LogFailure("application", "reload the colour names", m_colors.LastError());
        m_colorsInUse = m_colors.Get();
        m_document.SetColors(m_colorsInUse);
        entries = m_colorsInUse->entries.size();
    } else if (which == 2) {
        if (!m_catalog.Reload(folder + kCatalogFile))
            base::LogFailure("application", "reload the property catalogue", m_catalog.LastError());
        m_catalogInUse = m_catalog.Get();
        m_document.SetCatalog(m_catalogInUse);
        RebuildPropertyNames();
        entries = m_propertyNames.size();
    } else {
        return;
    }
    if (m_options.observer)
        m_options.observer->OnAssetsReloaded(which, entries);
}

int RunGlimmora(int argc, char** argv, GlimmoraAppOptions options) {
    // The application object is gone once the toolkit returns: it leaves its declined code here.
    auto declined = std::make_shared<int>(-1);
    options.declinedExitCode = declined;
    wxApp::SetInstance(new CGlimmoraApp(std::move(options)));
    const int code = wxEntry(argc, argv);
    return *declined >= 0 ? *declined : code;
}
