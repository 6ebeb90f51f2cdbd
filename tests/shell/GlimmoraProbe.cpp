// Glimmora as the whole-program tests run it: the same application object and main window, with
// what the window shows written to standard output as lines ("pane 102 Connected: 1", "tray 1
// <tip>", "balloon <title>|<text>", "box <title>|<text>|<style>", ...) and commands read from
// standard input ("command <id>", "answer <button>", "tab <index>", "screenshot <file>", "tray?", and the
// questions of ProbeWindows.h: "windows?", "grid?", "tree?", "editor?", "gridstate?", "tools?", whose lists
// end with
// "<question> end"). Line ends in texts are written as "\n". The update host and the check's delay come from
// the environment: GLIMMORA_PROBE_UPDATE_URL, GLIMMORA_PROBE_UPDATE_CA, GLIMMORA_PROBE_UPDATE_DELAY_MS.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/taskbar.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "shell/app/GlimmoraApp.h"
#include "shell/model/MainMenus.h"
#include "shell/windows/ChildView.h"
#include "tests/shell/ProbeWindows.h"

namespace {

// Held for each whole line Say writes. Lines come from the command reader thread, from callbacks
// queued onto the UI thread, from observer calls and from the assert handler, and a test reading
// standard output needs each line unbroken.
std::mutex g_outputLock;

// Turns each line end into the two characters backslash and n, so a text of several lines stays
// one output line. For example "a", line end, "b" becomes a, backslash, n, b. Other characters,
// backslashes included, pass unchanged.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Writes the line and its line end straight to descriptor 1, looping because write may take only
// part of the text. On an error or a zero-byte write, the rest of the line is dropped without a
// report. The lock covers the whole loop, so no other thread's text lands inside a line.
void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// A variable that is set but empty counts as unset and yields the default.
std::string Env(const char* name, const std::string& def = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : def;
}

// Observes both the application and its main frame, turning each notice into an output line.
// Message boxes are answered from a queue that the command reader fills. The reader thread starts
// in OnStarted and is woken and joined through the m_stop event descriptor in OnEnding.
class Probe : public IMainFrameObserver, public IGlimmoraAppObserver {
public:
    Probe() : m_stop(eventfd(0, EFD_CLOEXEC)) {}
    // Stops the reader even when the application never called OnEnding. After an earlier OnEnding
    // the thread is no longer joinable, so only the event is written again.
    ~Probe() {
        OnEnding();
        ::close(m_stop);
    }

    // Called for each box in place of showing it. It takes the oldest answer queued by an "answer"
    // command, or 1 when none is queued, so an answer must be queued before its box appears. Only
    // the queue is under m_mutex; the report goes out under the output lock alone.
    int Answer(const std::string& text, const std::string& caption, unsigned style) {
        int answer = 1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
        }
        Say("box " + OneLine(caption) + "|" + OneLine(text) + "|" + std::to_string(style));
        return answer;
    }

    void OnPaneText(int pane, const std::string& text) override {
        Say("pane " + std::to_string(pane) + " " + OneLine(text));
    }
    void OnTrayState(bool active, const std::string& tooltip) override {
        Say(std::string("tray ") + (active ? "1 " : "0 ") + OneLine(tooltip));
    }
    void OnBalloon(const std::string& title, const std::string& text) override {
        Say("balloon " + OneLine(title) + "|" + OneLine(text));
    }
    // m_app is set before the reader thread starts, so every command the reader runs sees the
    // application; Run relies on this and never checks it for null. The line gives the process id
    // and both server ports so a test knows where to connect.
    void OnStarted(CGlimmoraApp& app) override {
        m_app = &app;
        Say("started " + std::to_string(::getpid()) + " ws " + std::to_string(app.GetServer().GetPort()) +
            " resources " + std::to_string(app.GetResourcePort()));
        m_reader = std::thread([this] { ReadCommands(); });
    }
    void OnAssetsReloaded(int which, size_t entries) override {
        Say(std::string("assets ") + (which == 1 ? "colors " : "catalog ") + std::to_string(entries));
    }
    void OnSettingsSaved(const std::string& path, bool saved) override {
        Say(std::string("settings ") + (saved ? "saved " : "failed ") + path);
    }
    // Writing 1 makes the event descriptor readable, which ends the reader's poll. join then waits
    // for a command line being run to finish. If the write fails, the reader is left running and
    // m_app is kept.
    void OnEnding() override {
        const uint64_t one = 1;
        if (::write(m_stop, &one, sizeof one) != sizeof one)
            return;
        if (m_reader.joinable())
            m_reader.join();
        m_app = nullptr;
    }

private:
    // Blocks in poll on standard input and the stop event with no timeout, and the stop event wins
    // even when input is also waiting. Bytes gather in buffer and each complete line is run in
    // turn, so a command split over two reads runs once its line end arrives. A trailing piece
    // without a line end is never run, since end of input or a read error ends the loop.
    void ReadCommands() {
        std::string buffer;
        for (;;) {
            pollfd fds[2] = {{0, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                return;
            if (fds[1].revents)
                return;
            char chunk[256];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                Run(line);
            }
        }
    }

    // An "answer" only queues its number, 1 when none follows, here on the reader thread. Every
    // other verb is handed to the UI thread with CallAfter because it touches windows, and its
    // reply is written from there.
    void Run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "answer") {
            int answer = 1;
            in >> answer;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.push_back(answer);
            Say("ok answer");
            return;
        }
        CGlimmoraApp* app = m_app;
        if (verb == "command") {
            int id = 0;
            in >> id;
            // The number goes through mainmenus::ToolkitId before it is posted as a menu event.
            // wxQueueEvent only queues the event, so "ok command" is written before the command's
            // handler runs, and it is written even when there is no frame.
            app->CallAfter([app, id] {
                if (CMainFrame* frame = app->GetMainFrame())
                    wxQueueEvent(frame->GetEventHandler(),
                                 new wxCommandEvent(wxEVT_MENU, mainmenus::ToolkitId(id)));
                Say("ok command " + std::to_string(id));
            });
        } else if (verb == "tray?") {
            app->CallAfter([app] {
                CMainFrame* frame = app->GetMainFrame();
                const bool docked = frame && wxTaskBarIcon::IsAvailable() && frame->GetTray().IsVisible();
                Say(std::string("docked ") + (docked ? "1" : "0"));
            });
        } else if (verb == "files?") {
            app->CallAfter([app] {
                CGlimmoraServer& server = app->GetServer();
                std::string text = "files";
                // The reply is one line: "files", then for each file of each session a space, the
                // session base, a colon and the file's local path.
                for (const auto& session : server.GetSessions()) {
                    std::vector<std::string> files;
                    server.GetSessionFiles(session->id, files);
                    for (const std::string& file : files)
                        text +=
                            " " + session->base + ":" + server.GetLocalFilePath(session->id, file.c_str());
                }
                Say(OneLine(text));
            });
        } else if (verb == "panes?") {
            // Gives panes 0, 101 and 102 joined by "|". No reply comes when there is no frame.
            app->CallAfter([app] {
                if (CMainFrame* frame = app->GetMainFrame())
                    Say("panes " + OneLine(frame->GetPaneText(0).utf8_string()) + "|" +
                        OneLine(frame->GetPaneText(101).utf8_string()) + "|" +
                        OneLine(frame->GetPaneText(102).utf8_string()));
            });
        } else if (verb == "tools?") {
            app->CallAfter([app] {
                std::string text;
                if (CMainFrame* frame = app->GetMainFrame())
                    for (const std::string& line : probe::DescribeTools(*frame))
                        text += line + "\n";
                Say(text + "tools end");
            });
        } else if (verb == "windows?" || verb == "grid?" || verb == "tree?") {
            app->CallAfter([app, verb] {
                CMainFrame* frame = app->GetMainFrame();
                std::vector<std::string> lines;
                if (verb == "windows?")
                    lines = probe::DescribeWindows();
                else if (frame)
                    lines = verb == "grid?" ? probe::DescribeGrid(*frame) : probe::DescribeTree(*frame);
                std::string text;
                for (const std::string& line : lines)
                    text += line + "\n";
                // The end line drops the trailing question mark, so "grid?" ends with "grid end".
                // windows? needs no frame; without one, grid? and tree? give just the end line.
                Say(text + verb.substr(0, verb.size() - 1) + " end");
            });
        } else if (verb == "editor?") {
            app->CallAfter([app] {
                if (CMainFrame* frame = app->GetMainFrame())
                    Say(probe::DescribeEditor(*frame));
            });
        } else if (verb == "gridstate?") {
            app->CallAfter([app] {
                if (CMainFrame* frame = app->GetMainFrame())
                    Say(probe::DescribeGridState(*frame));
            });
        } else if (verb == "tab") {
            int tab = 0;
            in >> tab;
            app->CallAfter([app, tab] {
                CMainFrame* frame = app->GetMainFrame();
                if (!frame || !frame->GetClientWindow())
                    return;
                // The reply reads the selection back after Update, so it shows the tab actually
                // selected rather than the number asked for. No reply comes without a frame or
                // client window.
                frame->GetClientWindow()->GetTabs()->SetSelection(static_cast<size_t>(tab));
                frame->Update();
                Say("tab " + std::to_string(frame->GetClientWindow()->GetTabs()->GetSelection()));
            });
        } else if (verb == "screenshot") {
            std::string file;
            in >> file;
            app->CallAfter([app, file] {
                CMainFrame* frame = app->GetMainFrame();
                if (!frame)
                    return;
                // Raise and wxYield let the frame come to the front and repaint first, because the
                // copy takes whatever pixels the screen shows in the frame's rectangle.
                frame->Raise();
                wxYield();
                const wxRect rect = frame->GetScreenRect();
                wxScreenDC screen;
                wxBitmap bitmap(rect.width, rect.height);
                wxMemoryDC memory(bitmap);
                memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
                memory.SelectObject(wxNullBitmap);
                const bool saved =
                    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
                Say(std::string("screenshot ") + (saved ? "saved" : "failed"));
            });
        } else {
            Say("unknown " + line);
        }
    }

    // Guards only m_answers, which the reader fills and Answer empties on the UI thread.
    std::mutex m_mutex;
    std::deque<int> m_answers;
    CGlimmoraApp* m_app = nullptr;
    int m_stop;
    std::thread m_reader;
};

}  // namespace

int main(int argc, char** argv) {
    // Declared before RunGlimmora runs, so its destructor runs after the exit line and stops the
    // reader if OnEnding never came.
    Probe probe;
    // A failed toolkit check is reported, never shown as a box that waits for a user.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            Say("assert " + file.utf8_string() + ":" + std::to_string(line) + " " + func.utf8_string() + " " +
                cond.utf8_string() + " " + msg.utf8_string());
        });
    GlimmoraAppOptions options;
    options.observer = &probe;
    options.frame.observer = &probe;
    options.frame.updateUrl = Env("GLIMMORA_PROBE_UPDATE_URL");
    options.frame.updateCaFile = Env("GLIMMORA_PROBE_UPDATE_CA");
    // The update check waits 60000 ms unless the variable says otherwise; atoi gives 0 for text
    // that is not a number.
    options.frame.updateCheckDelayMs = std::atoi(Env("GLIMMORA_PROBE_UPDATE_DELAY_MS", "60000").c_str());
    // Every message box the frame would show is answered by the probe instead; the box parameters
    // and the parent window are ignored.
    options.frame.showBox = [&probe](const controls::MESSAGE_BOX_PARAMS&, wxWindow*, const std::string& text,
                                     const std::string& caption,
                                     unsigned style) { return probe.Answer(text, caption, style); };
    const int code = RunGlimmora(argc, argv, options);
    Say("exit " + std::to_string(code));
    return code;
}
