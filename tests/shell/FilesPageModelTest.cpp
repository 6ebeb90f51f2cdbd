/*
 * Tests FilesPageModel against a fake server keyed by session id and a view that records each call
 * as a line of text. Notices are pushed onto a PageEventQueue and the model drains it in
 * OnPageEventsWaiting; leaves, removals and filter text are direct calls that the model forwards
 * to the view. The second fixture adds a FilesTreeModel over a tree view that draws nothing, and
 * prompts that record what would be shown and answer the deletion question, in order to test the
 * item commands.
 */
#include "shell/model/FilesPageModel.h"

#include "server/GlimmoraServer.h"
#include "server/PageEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// folder is put in front of a sheet's path to give its local path and is also what
// ConnectionFolder returns.
struct Site {
    std::string name;
    std::vector<std::string> files;
    std::string folder;
    bool local = true;  // its sheets have local copies
};

// A server of sites by session id; records what the page drives.
class FakeServer : public IFilesPageServer {
public:
    // Counts every read, including reads for unknown ids, so a test can see which joins were
    // looked up.
    bool ReadSession(SessionId id, std::string& name, std::vector<std::string>& files) override {
        ++reads;
        const auto it = sites.find(id);
        if (it == sites.end())
            return false;
        name = it->second.name;
        files = it->second.files;
        return true;
    }
    std::string ServerName(SessionId id) override {
        const auto it = sites.find(id);
        return it == sites.end() ? std::string() : it->second.name;
    }
    std::string LocalFilePath(SessionId id, const std::string& path) override {
        const auto it = sites.find(id);
        // Plain concatenation, e.g. "/srv/a" + "/css/a.css" gives "/srv/a/css/a.css"; empty for an
        // unknown session or one whose sheets have no local copies.
        return it == sites.end() || !it->second.local ? std::string() : it->second.folder + path;
    }
    bool OpenExternal(SessionId id, const std::string& path) override {
        calls.push_back("external " + std::to_string(id) + " " + path);
        // Records every attempt and reports the result set in opens.
        return opens;
    }
    std::string ConnectionFolder(SessionId id) override {
        const auto it = sites.find(id);
        return it == sites.end() ? std::string() : it->second.folder;
    }
    bool CloseSession(SessionId id) override {
        calls.push_back("close " + std::to_string(id));
        // Erasing the site means later reads, names and folders for that id come back empty.
        return sites.erase(id) > 0;
    }
    void DeleteConnection(const std::string& name) override { calls.push_back("delete " + name); }

    std::map<uint64_t, Site> sites;
    std::vector<std::string> calls;
    bool opens = true;
    int reads = 0;
};

class RecordingView : public IFilesPageView {
public:
    void AddSession(uint64_t id, const std::string& name, int clientId,
                    const std::vector<std::string>& files) override {
        std::string line = "add " + std::to_string(id) + " " + name + " " + std::to_string(clientId);
        for (const std::string& file : files)
            line += " " + file;
        calls.push_back(line);
    }
    void RemoveClient(uint64_t id, int clientId) override {
        calls.push_back("remove client " + std::to_string(id) + " " + std::to_string(clientId));
    }
    void RemoveSession(uint64_t id) override { calls.push_back("remove session " + std::to_string(id)); }
    void SetFilterText(const std::string& text) override { calls.push_back("filter " + text); }
    std::vector<std::string> calls;
};

// sessions and view are declared before model, which is given both, so they are built first.
struct FilesPageModelTest : ::testing::Test {
    FakeServer sessions;
    RecordingView view;
    FilesPageModel model{sessions, view};
    PageEventQueue queue;
};

}  // namespace

TEST_F(FilesPageModelTest, JoinsBringTheSessionsNameAndSheetsAndGoneSessionsNothing) {
    // Aggregate initialisation leaves folder empty and local true.
    sessions.sites[7] = {"site-a.test", {"css/a.css", "b.css"}, {}};
    sessions.sites[9] = {"Computer", {"/home/u/c.css"}, {}};
    queue.Push(sessionnotice::ClientJoined(nullptr, 7, 10001));
    // This notice is not handled by the files page but is still taken off the queue, as the final
    // Waiting() check shows.
    queue.Push(sessionnotice::ApplyFilter(nullptr, 7, "h1"));    // not the page's
    queue.Push(sessionnotice::ClientJoined(nullptr, 8, 10002));  // ended before the page ran
    queue.Push(sessionnotice::ClientJoined(nullptr, 0, 10003));  // no session
    // A large client id must reach the view unchanged.
    queue.Push(sessionnotice::ClientJoined(nullptr, 9, 16777120));
    // Id 7 and id 9 are added. Id 8 is read, but the read fails, so nothing is added. Id 0 is
    // never read. That makes three reads: 7, 8 and 9.
    model.OnPageEventsWaiting(queue);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"add 7 site-a.test 10001 css/a.css b.css",
                                                    "add 9 Computer 16777120 /home/u/c.css"}));
    EXPECT_EQ(sessions.reads, 3) << "no read for a session without an id";
    EXPECT_EQ(queue.Waiting(), 0u);
}

TEST_F(FilesPageModelTest, LeavesRemovalsAndTheFilterGoToTheTree) {
    struct Case {
        std::function<void()> call;
        std::vector<std::string> calls;
    };
    // Session id 0 means no session, so a leave or a removal for it reaches the view as nothing;
    // filter text is always forwarded, even when empty.
    const Case cases[] = {
        {[&] { model.OnClientLeft(7, 10001); }, {"remove client 7 10001"}},
        {[&] { model.OnClientLeft(0, 10001); }, {}},
        {[&] { model.OnSessionRemoved(7); }, {"remove session 7"}},
        {[&] { model.OnSessionRemoved(0); }, {}},
        {[&] { model.OnFilterText("Main"); }, {"filter Main"}},
        {[&] { model.OnFilterText(""); }, {"filter "}},
    };
    for (const Case& c : cases) {
        view.calls.clear();
        c.call();
        EXPECT_EQ(view.calls, c.calls);
    }
}

namespace {

// Records what the commands show; answers the deletion question with answer, after running
// duringQuestion (the box's loop, in which the tree may change).
class RecordingPrompts : public IFileItemPrompts {
public:
    void EditOnEditorPage(SessionId id, const std::string& path) override {
        shown.push_back("edit " + std::to_string(id) + " " + path);
    }
    // duringQuestion runs before the answer is returned, the way a message box's own loop lets
    // other events run while it is open.
    bool ConfirmDeletion(const std::string& question) override {
        shown.push_back("ask " + question);
        if (duringQuestion)
            duringQuestion();
        return answer;
    }
    void ShowOpenFailed(const std::string& message) override { shown.push_back("failed " + message); }
    void ShowFileMissing(const std::string& message) override { shown.push_back("missing " + message); }

    bool answer = false;
    std::function<void()> duringQuestion;
    std::vector<std::string> shown;
};

class NoTreeView : public IFilesTreeView {
public:
    // Pointing treeItem at the record marks it as inserted without a real tree control; DeleteItem
    // clears it again.
    void InsertItem(FileTreeItem& record) override { record.treeItem = &record; }
    void DeleteItem(FileTreeItem& record) override { record.treeItem = nullptr; }
    void SortChildren(FileTreeItem&) override {}
    void ExpandItem(FileTreeItem&) override {}
};

struct FileItemCommandsTest : FilesPageModelTest {
    // Builds a tree holding site 7 with its one sheet. The sheet sits two levels below the session
    // item.
    FileItemCommandsTest() {
        sessions.sites[7] = {"site-a.test", {"css/a.css"}, "/srv/a"};
        tree.OnClientJoined(7, "site-a.test", 10001, {"css/a.css"}, treeView);
        session = tree.FindSession(7);
        file = session->children.front()->children.front().get();
    }
    FilesTreeModel tree;
    NoTreeView treeView;
    RecordingPrompts prompts;
    FileTreeItem* session = nullptr;
    FileTreeItem* file = nullptr;
};

}  // namespace

TEST_F(FileItemCommandsTest, OpeningASheet) {
    // The failure text is kCannotEdit, a blank line, then the local path.
    const std::string cannotEdit = std::string(PageEvents::kCannotEdit) + "\n\n/srv/a/css/a.css";
    const std::string missing = "missing Unable to edit the css file.\n\nUnable to locate File:\n";
    struct Case {
        const char* what;
        FileItemCommand command;
        bool local, opens;
        std::vector<std::string> calls, shown;
    };
    // Edit shows the path as the tree holds it and calls nothing on the server. External goes
    // through the server and reports a failure with the local path. With no local copy, both
    // commands show the missing message, built from ConnectionFolder plus the path, and make no
    // server call.
    const Case cases[] = {
        {"edit", FileItemCommand::kEdit, true, true, {}, {"edit 7 /css/a.css"}},
        {"external", FileItemCommand::kOpenExternal, true, true, {"external 7 /css/a.css"}, {}},
        {"external fails",
         FileItemCommand::kOpenExternal,
         true,
         false,
         {"external 7 /css/a.css"},
         {"failed " + cannotEdit}},
        {"no local copy", FileItemCommand::kEdit, false, true, {}, {missing + "/srv/a/css/a.css"}},
        {"no local copy, external",
         FileItemCommand::kOpenExternal,
         false,
         true,
         {},
         {missing + "/srv/a/css/a.css"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sessions.sites[7].local = c.local;
        sessions.opens = c.opens;
        sessions.calls.clear();
        prompts.shown.clear();
        model.RunItemCommand(*file, c.command, prompts);
        EXPECT_EQ(sessions.calls, c.calls);
        EXPECT_EQ(prompts.shown, c.shown);
    }

    // The session has ended: the box says so with the path alone; session commands on a sheet
    // and sheet commands on a session do nothing.
    sessions.sites.clear();
    // With the sites gone, ConnectionFolder gives an empty string, so the message holds only the
    // tree's path.
    prompts.shown.clear();
    model.OpenFile(*file, false, prompts);
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{missing + "/css/a.css"}));
    prompts.shown.clear();
    // Session commands on a sheet and sheet commands on a session are ignored, asking nothing and
    // calling nothing.
    for (FileItemCommand command : {FileItemCommand::kCloseConnections, FileItemCommand::kDeleteConnection})
        model.RunItemCommand(*file, command, prompts);
    for (FileItemCommand command : {FileItemCommand::kEdit, FileItemCommand::kOpenExternal})
        model.RunItemCommand(*session, command, prompts);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(sessions.calls.empty());
}

TEST_F(FileItemCommandsTest, ClosingAndDeletingASession) {
    // Closing goes straight to the server without asking.
    model.RunItemCommand(*session, FileItemCommand::kCloseConnections, prompts);
    EXPECT_EQ(sessions.calls, (std::vector<std::string>{"close 7"}));
    EXPECT_TRUE(prompts.shown.empty()) << "closing asks nothing";

    // Deleting asks each time; No leaves everything, Yes ends the session and deletes the record.
    const std::string ask = "ask Are you sure you wish to DELETE the server connection for:\n\nsite-a.test";
    // Two No answers in a row show that the question is asked every time and never remembered.
    for (bool answer : {false, false, true}) {
        // The site is added again on each pass because a Yes erases it through CloseSession.
        sessions.sites[7] = {"site-a.test", {"css/a.css"}, "/srv/a"};
        sessions.calls.clear();
        prompts.shown.clear();
        prompts.answer = answer;
        model.RunItemCommand(*session, FileItemCommand::kDeleteConnection, prompts);
        EXPECT_EQ(prompts.shown, (std::vector<std::string>{ask}));
        EXPECT_EQ(sessions.calls, answer ? (std::vector<std::string>{"close 7", "delete site-a.test"})
                                         : std::vector<std::string>{});
    }

    // The page ends the session and the tree drops its record while the question is shown: the
    // connection still goes, by the name read before.
    prompts.answer = true;
    // While the question is open, both the site and its tree item disappear. The model still
    // closes 7 and deletes by the name it read before asking.
    prompts.duringQuestion = [&] {
        sessions.sites.erase(7);
        tree.RemoveSessionItem(7, treeView);
    };
    sessions.sites[7] = {"site-a.test", {"css/a.css"}, "/srv/a"};
    sessions.calls.clear();
    model.DeleteConnection(*session, prompts);
    EXPECT_EQ(sessions.calls, (std::vector<std::string>{"close 7", "delete site-a.test"}));

    // A session the server no longer lists has no name: nothing is asked.
    tree.OnClientJoined(9, "gone.test", 10002, {}, treeView);
    // Session 9 is in the tree but unknown to the server, so ServerName is empty and no question
    // is asked.
    prompts.shown.clear();
    sessions.calls.clear();
    model.DeleteConnection(*tree.FindSession(9), prompts);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(sessions.calls.empty());
}
