// The host side of browser/edit-view.js: the Editor page's window in a frame, the real session
// server, its watcher and resource server, and the answers to the script's steps, each carried
// out on the user-interface thread while the events go on. Used by the page's browser test and
// its benchmark; the toolkit must be running.
#pragma once

#include <wx/frame.h>

#include <json/json.h>

#include <string>

#include "controls/ThemeResources.h"
#include "css/CCSSParser.h"
#include "server/GlimmoraServer.h"
#include "server/HttpResourceServer.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/views/EditViewTestSupport.h"
#include "views/ui/CCSSEditView.h"

namespace edittest {

class EditViewBrowserHost {
public:
    EditViewBrowserHost();
    ~EditViewBrowserHost();
    EditViewBrowserHost(const EditViewBrowserHost&) = delete;
    EditViewBrowserHost& operator=(const EditViewBrowserHost&) = delete;

    // The servers listen and the page shows.
    bool Started() const { return m_started; }
    int ResourcePort() { return m_resources.GetPort(); }
    // Runs the script with args after the resource port, answering its steps while the events go
    // on, until its result line: the result, or null (log says what came) when it ended, or
    // boundMs passed, without one.
    Json::Value Run(const std::string& script, const std::vector<std::string>& args, std::string& log,
                    int boundMs = 280000);

    views::CCSSEditView* Page() const { return m_page; }
    ScriptedEditPrompts& Prompts() { return m_prompts; }

private:
    Json::Value Answer(const Json::Value& command);
    CCSSGridModel& Grid() { return m_page->GetGrid()->GetModel(); }
    CCSSEditViewModel& Model() { return m_page->GetModel(); }
    void ChooseFile(const std::string& file);
    void Tool(int id);

    CScriptedSessionPrompts m_sessionPrompts;
    CGlimmoraServer m_server{&m_sessionPrompts};
    CHTTPResourceServer m_resources{[this] { return m_server.GetListenPort(); }};
    controls::ThemeResources m_theme;
    CCSSParser m_document;
    ScriptedEditPrompts m_prompts;
    wxFrame* m_frame = nullptr;
    views::CCSSEditView* m_page = nullptr;
    std::string m_folder;
    const CCSSGridCtrlPropertyBase* m_savedRows = nullptr;
    bool m_started = false;
};

}  // namespace edittest
