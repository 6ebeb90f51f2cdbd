/*
 * Shows the edit view in a frame beside a started session server and resource server, then answers
 * the JSON commands of a hosted script. Run puts the resource port before the script's arguments
 * and hands every command to Answer, which switches on its "cmd" field. Each reply carries "ok",
 * and an unknown command gets false. The commands share state: "site" sets the folder that "save"
 * reads the written file from, and "save" records the first row that "ownSaveIgnored" later
 * compares. So "site" must come before "save", and "save" before "ownSaveIgnored".
 */
#include "tests/views/EditViewBrowserHost.h"

#include <algorithm>
#include <fstream>

#include "core/base/StringHelpers.h"
#include "tests/support/HostedScript.h"
#include "tests/support/WxTestSupport.h"

namespace edittest {

namespace {

using views::CCSSEditView;
using PromptAnswer = IEditViewPrompts::Answer;

// Removes spaces only, not tabs or line breaks, so "rgb(1, 2, 3)" and "rgb(1,2,3)" both become
// "rgb(1,2,3)" and compare equal in "waitValue".
std::string WithoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Reads the file as raw bytes, so CRLF line ends survive for the exact comparison in "save"; a
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

EditViewBrowserHost::EditViewBrowserHost() {
    m_server.SetPort(0);
    m_server.SetWatcherDelay(100);
    // If either server fails to start, no frame or page is made and m_started stays false, so the
    // destructor skips the frame.
    if (!m_server.Start() || !m_resources.Start(0))
        return;
    m_theme.Create();
    m_frame = new wxFrame(nullptr, wxID_ANY, "Glimmora", wxPoint(10, 10), wxSize(760, 520));
    views::EditViewServices services;
    services.server = &m_server;
    services.document = &m_document;
    services.theme = &m_theme;
    services.prompts = &m_prompts;
    services.mainWindow = m_frame;
    m_page = new CCSSEditView(m_frame, wxID_ANY, services);
    m_frame->Show();
    // Started only once the page is really on screen within the wait's bound, not merely after
    // Show.
    m_started = testutil::RunEventsUntil([&] { return m_page->IsShownOnScreen(); });
}

EditViewBrowserHost::~EditViewBrowserHost() {
    if (m_frame) {
        // A top-level window's Destroy is deferred, so the pending events are run to let the frame
        // and page go before the servers stop.
        m_frame->Destroy();
        testutil::RunPendingEvents();
    }
    // Sessions are closed and the retired ones reaped before the server stops; queued connects are
    // cleared last.
    m_server.CloseAllSessions();
    m_server.ReapRetiredSessions();
    m_server.Stop();
    m_server.GetPendingConnects().Clear();
    m_resources.Stop();
}

Json::Value EditViewBrowserHost::Run(const std::string& script, const std::vector<std::string>& args,
                                     std::string& log, int boundMs) {
    // With resource port 8123 and args {"steps"}, the script gets {"8123", "steps"}.
    std::vector<std::string> all = {std::to_string(m_resources.GetPort())};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::RunHostedScript(
        script, all, [this](const Json::Value& command) { return Answer(command); }, log, boundMs,
        testutil::RunEventsUntil);
}

void EditViewBrowserHost::ChooseFile(const std::string& file) {
    // The case-sensitive search gives wxNOT_FOUND (-1) for a file that is not listed, and that
    // index is then selected and sent as is.
    const int index = m_page->GetFileCombo()->FindString(wxString::FromUTF8(file), true);
    m_page->GetFileCombo()->SetSelection(index);
    // SetSelection raises no event, so the choice event a user's pick would send is built and
    // processed by hand, carrying the index.
    wxCommandEvent choice(wxEVT_CHOICE, CCSSEditView::kFileComboId);
    choice.SetEventObject(m_page->GetFileCombo());
    choice.SetInt(index);
    m_page->GetFileCombo()->GetEventHandler()->ProcessEvent(choice);
    // The sheet is read in the background.
    testutil::RunEventsUntil([&] { return !Model().IsLoading(); });
}

void EditViewBrowserHost::Tool(int id) {
    wxCommandEvent click(wxEVT_TOOL, id);
    click.SetEventObject(m_page->GetToolBar());
    m_page->GetToolBar()->GetEventHandler()->ProcessEvent(click);
}

Json::Value EditViewBrowserHost::Answer(const Json::Value& command) {
    // "ok" starts true; the branches that check something overwrite it.
    Json::Value answer(Json::objectValue);
    answer["ok"] = true;
    const std::string cmd = command["cmd"].asString();
    if (cmd == "site") {
        m_server.GetConnections().SetLocalConnection(command["base"].asString(),
                                                     command["folder"].asString());
        // The trailing slash lets "save" join the folder and the current file's relative name
        // directly.
        m_folder = command["folder"].asString() + "/";
    } else if (cmd == "waitOpen") {
        bool ok = testutil::RunEventsUntil([&] { return Model().IsFileOpen(); });
        answer["session"] = m_page->GetSessionCombo()->GetStringSelection().ToStdString();
        answer["files"] = Json::Value(Json::arrayValue);
        for (unsigned i = 0; i < m_page->GetFileCombo()->GetCount(); ++i)
            answer["files"].append(m_page->GetFileCombo()->GetString(i).ToStdString());
        ChooseFile(command["file"].asString());
        // Passes only if the file was opened in time, the chosen file became current, and it is
        // still open after the switch.
        answer["ok"] = ok && Model().GetCurrentFile() == command["file"].asString() && Model().IsFileOpen();
    } else if (cmd == "type") {
        answer["ok"] = TypeValue(Grid(), command["rule"].asString(), command["property"].asString(),
                                 command["value"].asString(), command["commit"].asBool());
    } else if (cmd == "commit") {
        answer["ok"] = Grid().EndEditItem(true) && Grid().IsModified();
    } else if (cmd == "save") {
        m_document.flags = command["flags"].asInt();
        std::string expected;
        // The expected text is the document formatted with the script's flags, made before the
        // save so the two are compared.
        m_document.FormatDocument(expected);
        // The sheet's lines end as they did when it was read.
        if (m_document.fileForm.crlf)
            base::ReplaceAll(expected, "\n", "\r\n");
        Tool(CCSSEditViewModel::kSave);
        // Written on the loader's worker while the window goes on.
        const bool written = testutil::RunEventsUntil([&] { return !Model().IsSaving(); });
        // The first row's address is kept; if the grid is rebuilt, this row changes, which
        // "ownSaveIgnored" detects.
        m_savedRows = Grid().Tree().Rows().front().get();
        const std::string text = ReadFile(m_folder + Model().GetCurrentFile());
        answer["text"] = text;
        answer["ok"] = written && !Grid().IsModified() && text == expected;
    } else if (cmd == "ownSaveIgnored") {
        // The page has reloaded the sheet, so the watcher's notice is queued here already.
        testutil::RunPendingEvents();
        // The grid must not have been rebuilt and no reload question asked, because the watcher's
        // notice came from this host's own save.
        answer["ok"] = Grid().Tree().Rows().front().get() == m_savedRows && m_prompts.reloadQuestions.empty();
    } else if (cmd == "waitValue") {
        answer["ok"] = testutil::RunEventsUntil([&] {
            CCSSGridCtrlPropertyBase* row =
                FindDeclaration(Grid(), command["rule"].asString(), command["property"].asString());
            return row && WithoutBlanks(row->GetValue()) == WithoutBlanks(command["value"].asString());
        });
    } else if (cmd == "shot") {
        testutil::RunPendingEvents();
        answer["ok"] = testutil::SaveScreenshot(m_frame, command["name"].asString());
    } else if (cmd == "target") {
        Tool(CCSSEditViewModel::kTarget);
        answer["ok"] = Model().IsTargeting() == command["enabled"].asBool();
    } else if (cmd == "pickAtFirstRow") {
        // A rule picked in a page right after the sheet was opened: the first row is selected.
        Grid().SetCurSel(Grid().Tree().Rows().front().get());
        Model().OnCreateRule(Model().GetCurrentSession(), command["selector"].asString());
        answer["ok"] = testutil::RunEventsUntil(
            [&] { return FindRule(Grid().Tree().Rows(), command["selector"].asString()) != nullptr; });
    } else if (cmd == "waitRule") {
        answer["ok"] = testutil::RunEventsUntil(
            [&] { return FindRule(Grid().Tree().Rows(), command["selector"].asString()) != nullptr; });
    } else if (cmd == "waitFilter") {
        const std::string text = command["filter"].asString();
        const auto shown = [&] {
            // Relies on a rule "p" in the sheet: it waits until the filter box holds the text and
            // "p" exists but is hidden, then empties the filter and waits for "p" to show again.
            CCSSGridCtrlPropertyBase* rule = FindRule(Grid().Tree().Rows(), "p");
            return rule && rule->IsVisible();
        };
        bool ok = testutil::RunEventsUntil([&] {
            return m_page->GetFilterEdit()->GetValue().ToStdString() == text &&
                   FindRule(Grid().Tree().Rows(), "p") && !shown();
        });
        m_page->GetFilterEdit()->SetValue("");
        answer["ok"] = ok && testutil::RunEventsUntil(shown);
    } else if (cmd == "switch") {
        const int asked = m_prompts.saveQuestions;
        // Only one answer is scripted: "no" maps to No and anything else to Cancel.
        m_prompts.answers = {command["answer"].asString() == "no" ? PromptAnswer::No : PromptAnswer::Cancel};
        ChooseFile(command["file"].asString());
        // The number of save questions asked during this switch, as a difference of the counter.
        answer["asked"] = m_prompts.saveQuestions - asked;
        answer["file"] = Model().GetCurrentFile();
        answer["shown"] = m_page->GetFileCombo()->GetStringSelection().ToStdString();
        answer["modified"] = Grid().IsModified();
    } else {
        answer["ok"] = false;
    }
    return answer;
}

}  // namespace edittest
