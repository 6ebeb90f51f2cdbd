#include "shell/model/FilesPageModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Site {
    std::string name;
    std::vector<std::string> files;
};

class FakeSessions : public ISessionDirectory {
public:
    bool ReadSession(uint64_t id, std::string& name, std::vector<std::string>& files) override {
        ++reads;
        const auto it = sites.find(id);
        if (it == sites.end())
            return false;
        name = it->second.name;
        files = it->second.files;
        return true;
    }
    std::map<uint64_t, Site> sites;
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

struct FilesPageModelTest : ::testing::Test {
    FakeSessions sessions;
    RecordingView view;
    FilesPageModel model{sessions, view};
    PageEventQueue queue;
};

}  // namespace

TEST_F(FilesPageModelTest, JoinsBringTheSessionsNameAndSheetsAndGoneSessionsNothing) {
    sessions.sites[7] = {"site-a.test", {"css/a.css", "b.css"}};
    sessions.sites[9] = {"Computer", {"/home/u/c.css"}};
    queue.Push(PageEventQueue::Kind::kJoined, 7, {}, 10001);
    queue.Push(PageEventQueue::Kind::kFilter, 7, "h1");       // not the page's
    queue.Push(PageEventQueue::Kind::kJoined, 8, {}, 10002);  // ended before the page ran
    queue.Push(PageEventQueue::Kind::kJoined, 0, {}, 10003);  // no session
    queue.Push(PageEventQueue::Kind::kJoined, 9, {}, 16777120);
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
