// The session list and the session record: what is found, retired and handed over, and the
// fields reached through a session's use.
#include "server/sessions/SessionList.h"

#include <gtest/gtest.h>

#include "server/sessions/ServerInfo.h"

namespace {

class SessionListTest : public ::testing::Test {
protected:
    // Builds a session with the given clients already joined and appends it to the list.
    SessionRef Add(const std::string& siteBase, const std::string& protocol, std::vector<int> clients = {}) {
        auto session = std::make_shared<ServerInfo>(protocol, siteBase, nullptr, nullptr);
        for (int id : clients)
            session->AddClient(id);
        sessions.Append(session);
        return session;
    }

    base::CLockable serverLock;
    SessionList sessions{serverLock};
};

TEST_F(SessionListTest, FindsSessionsBySiteClientAndPointer) {
    const SessionRef local = Add("Computer", "local");
    const SessionRef http = Add("site.test", "http", {7, 8});
    const SessionRef https = Add("site.test", "https", {8, 9});
    EXPECT_EQ(sessions.Find("site.test", "https"), https);
    // Find matches site and protocol exactly, so a change of case finds nothing.
    EXPECT_EQ(sessions.Find("SITE.test", "http"), nullptr);  // exact
    // The first session in list order that holds the client.
    EXPECT_EQ(sessions.FindOfClient(8), http);
    EXPECT_EQ(sessions.FindOfClient(9), https);
    EXPECT_EQ(sessions.FindOfClient(1), nullptr);
    // Validate returns the list's shared reference only for a pointer to a session in the list; an
    // outside object or null gives null.
    EXPECT_EQ(sessions.Validate(http.get()), http);
    const ServerInfo stranger("http", "x.test", nullptr, nullptr);
    EXPECT_EQ(sessions.Validate(&stranger), nullptr);
    EXPECT_EQ(sessions.Validate(nullptr), nullptr);
    EXPECT_EQ(sessions.FindById(https->id), https);
    EXPECT_EQ(sessions.FindById(stranger.id), nullptr);
    EXPECT_NE(http->id, https->id);
    // PageSites leaves out the Computer/local session and keeps each site and protocol pair once.
    EXPECT_EQ(sessions.PageSites(),
              (std::set<std::pair<std::string, std::string>>{{"site.test", "http"}, {"site.test", "https"}}));
    // Snapshot keeps the order in which sessions were appended.
    EXPECT_EQ(sessions.Snapshot(), (std::vector<SessionRef>{local, http, https}));
}

TEST_F(SessionListTest, RetiredSessionIsFoundNoMoreAndHandedOverOnce) {
    const SessionRef first = Add("a.test", "http", {1});
    const SessionRef second = Add("b.test", "http", {2});
    int told = 0;
    // Retire runs its callback and returns true only the first time; on a second call the callback
    // does not run.
    EXPECT_TRUE(sessions.Retire(first, [&] { ++told; }));
    EXPECT_FALSE(sessions.Retire(first, [&] { ++told; }));  // already out: nothing runs
    EXPECT_EQ(told, 1);
    // A retired session is no longer found by pointer, id or client.
    EXPECT_EQ(sessions.Validate(first.get()), nullptr);
    EXPECT_EQ(sessions.FindById(first->id), nullptr);
    EXPECT_EQ(sessions.FindOfClient(1), nullptr);
    // TakeRetired hands each retired session over once and then comes back empty.
    EXPECT_EQ(sessions.TakeRetired(), (std::list<SessionRef>{first}));
    EXPECT_TRUE(sessions.TakeRetired().empty());

    std::vector<std::string> visited;
    // TakeAll calls the visitor for each live session, returns them and leaves the list empty.
    EXPECT_EQ(sessions.TakeAll([&](const SessionRef& s) { visited.push_back(s->base); }),
              (std::list<SessionRef>{second}));
    EXPECT_EQ(visited, std::vector<std::string>{"b.test"});
    EXPECT_TRUE(sessions.Snapshot().empty());
}

TEST_F(SessionListTest, EverythingIncludesTheRetired) {
    const SessionRef first = Add("a.test", "http");
    const SessionRef second = Add("b.test", "http");
    ASSERT_TRUE(sessions.Retire(first, nullptr));
    // TakeEverything returns the live sessions first and the retired after, and it also empties
    // the retired list.
    EXPECT_EQ(sessions.TakeEverything(), (std::list<SessionRef>{second, first}));
    EXPECT_TRUE(sessions.TakeRetired().empty());
}

TEST(ServerInfoTest, ClientsAreKeptOnceInJoinOrder) {
    ServerInfo session("http", "site.test", nullptr, nullptr);
    // AddClient returns false for a client already present and keeps the order of first joining;
    // EraseClient returns false for a client that is absent.
    EXPECT_TRUE(session.AddClient(3));
    EXPECT_TRUE(session.AddClient(1));
    EXPECT_FALSE(session.AddClient(3));
    EXPECT_EQ(session.Clients(), (std::vector<int>{3, 1}));
    EXPECT_TRUE(session.HasClient(1));
    EXPECT_TRUE(session.EraseClient(3));
    EXPECT_FALSE(session.EraseClient(3));
    EXPECT_EQ(session.Clients(), std::vector<int>{1});
}

TEST(ServerInfoTest, UseHoldsTheSessionForItsScope) {
    ServerInfo session("http", "site.test", nullptr, nullptr);
    {
        // A Use raises the use count for its scope, and the session is idle again once it ends;
        // changes made through it stay.
        ServerInfo::Use use(session);
        EXPECT_EQ(session.GetUseCount(), 1);
        EXPECT_FALSE(session.IsIdle());
        use->files.push_back("css/a.css");
    }
    EXPECT_TRUE(session.IsIdle());
    EXPECT_EQ(ServerInfo::Use(session)->files, std::vector<std::string>{"css/a.css"});
}

TEST(ServerInfoTest, RemappedFolderMovesWithTheFoldersThatSharedItsPlace) {
    ServerInfo session("http", "site.test", nullptr, nullptr);
    ServerInfo::Use use(session);
    use->MapFile("", "/old/");
    use->MapFile("css/", "/old/css/");
    use->MapFile("print/", "/old/css/");  // the same local folder under a second name
    use->MapFile("img/", "/keep/");
    // MapFile leaves an existing entry's folder as it was.
    use->MapFile("css/", "/ignored/");  // an existing entry keeps its folder
    std::string local;
    ASSERT_TRUE(use->FindLocalPath("css/", local));
    EXPECT_EQ(local, "/old/css/");

    // RemapFile moves css/ and drops print/, which shared the old folder; the reverse lookup of
    // that folder goes too, while img/ and the root keep their folders.
    use->RemapFile("css/", "/new/css/");
    ASSERT_TRUE(use->FindLocalPath("css/", local));
    EXPECT_EQ(local, "/new/css/");
    EXPECT_FALSE(use->FindLocalPath("print/", local));
    std::string relative;
    EXPECT_FALSE(use->FindRelativePath("/old/css/", relative));
    ASSERT_TRUE(use->FindRelativePath("/keep/", relative));
    EXPECT_EQ(relative, "img/");
    ASSERT_TRUE(use->FindLocalPath("", local));
    EXPECT_EQ(local, "/old/");
}

}  // namespace
