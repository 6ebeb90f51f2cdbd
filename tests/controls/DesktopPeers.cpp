/*
 * Starts the helper programs a desktop test needs around its X display as child processes: a
 * notification-area program, a window manager, and a private D-Bus session bus with a notification
 * daemon. Each Start runs the event loop through RunEventsUntil until a readiness check holds: wx
 * reports a tray, the root window names a check window, or the daemon answers that it is not
 * paused. NotificationService::Start sets DBUS_SESSION_BUS_ADDRESS for the whole process, so this
 * process and the daemon both use that private bus.
 */
#include "tests/controls/DesktopPeers.h"

#include <wx/taskbar.h>

#include <cstdlib>

#include "tests/support/WxTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The shared session-bus connection of the process (GIO), which the notifications use.
extern "C" {
// Declared by hand with untyped handles, so no GIO header is needed; the bus type is passed as a
// plain int.
void* g_bus_get_sync(int busType, void* cancellable, void** error);
void g_dbus_connection_set_exit_on_close(void* connection, int exitOnClose);
void g_object_unref(void* object);
}

namespace testutil {

std::string ProgramOutput(const std::vector<std::string>& args) {
    ChildOptions options;
    options.pipeOutput = true;
    options.searchPath = true;
    ChildProcess child(args, options);
    std::string output = child.ReadAll();
    // A non-zero exit yields "", so callers cannot tell a failure from empty output.
    return child.WaitExit() == 0 ? output : std::string();
}

bool TrayArea::Start() {
    ChildOptions options;
    options.searchPath = true;
    options.outputFile = "/dev/null";
    m_trayer = std::make_unique<ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "32", "--SetDockType", "true", "--transparent", "false"},
        options);
    // Ready once wx reports that a notification area exists on the display.
    return RunEventsUntil([] { return wxTaskBarIcon::IsAvailable(); });
}

void TrayArea::Stop() {
    if (m_trayer)
        m_trayer->Stop(2000);
    m_trayer.reset();
}

bool WindowManager::Start() {
    ChildOptions options;
    options.searchPath = true;
    options.outputFile = "/dev/null";
    m_openbox = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
    // A window manager that runs names its check window on the root window.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A window manager sets this root-window property to its check window once it runs; a count of
    // 1 means the property holds one window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool running = RunEventsUntil([&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                              XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        // The property data is freed on every try, whether or not it matched.
        if (data)
            XFree(data);
        return named;
    });
    XCloseDisplay(display);
    return running;
}

void WindowManager::Stop() {
    if (m_openbox)
        m_openbox->Stop(2000);
    m_openbox.reset();
}

NotificationService::~NotificationService() {
    // The bus going away would otherwise end this process (GIO's default for the session bus).
    constexpr int kSessionBus = 2;
    // Exit-on-close is turned off before the bus daemon is stopped below; turning it off after
    // would be too late.
    if (m_bus) {
        if (void* connection = g_bus_get_sync(kSessionBus, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, 0);
            g_object_unref(connection);
        }
    }
    // The daemon goes before the bus it is connected to.
    m_dunst.reset();
    m_bus.reset();
}

bool NotificationService::Start() {
    // A bus without service files: nothing is started on demand behind the test's back.
    const std::string config = m_folder / "bus.conf";
    // "unix:dir=" makes the bus create its socket inside the test folder.
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" +
                  m_folder.Path() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                  "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    ChildOptions options;
    options.pipeOutput = true;
    options.searchPath = true;
    m_bus = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
        options);
    std::string address;
    // "--print-address=1" writes the address as the first line on the piped output; an empty line
    // or no line fails the start.
    if (!m_bus->ReadLine(address) || address.empty())
        return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    ChildOptions dunstOptions;
    dunstOptions.searchPath = true;
    dunstOptions.outputFile = m_folder / "dunst.log";
    m_dunst = std::make_unique<ChildProcess>(std::vector<std::string>{"dunst"}, dunstOptions);
    // dunstctl answering "false" to is-paused shows the daemon is up and reachable on the new bus.
    return RunEventsUntil([this] { return Control({"is-paused"}).find("false") != std::string::npos; });
}

std::string NotificationService::Control(const std::vector<std::string>& args) const {
    std::vector<std::string> command{"dunstctl"};
    command.insert(command.end(), args.begin(), args.end());
    return ProgramOutput(command);
}

}  // namespace testutil
