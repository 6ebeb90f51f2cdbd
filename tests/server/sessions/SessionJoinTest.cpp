// The join on its own: which sites get a session, what the user is asked, and what is logged.
#include "server/sessions/SessionJoin.h"

#include <gtest/gtest.h>

#include "tests/support/FakeFtpLink.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/ScriptedSessionPrompts.h"

namespace {

using Prompts = CScriptedSessionPrompts;

// A server that takes the connection but refuses every account.
class RefusingLink : public FakeFtpLink {
public:
    // Both Login and Reconnect set m_loginRefused and leave m_loggedIn at 0, so every account and
    // every retry fails.
    int Login(const char*, const char*) override {
        m_loginRefused = true;
        return m_loggedIn = 0;
    }
    int Reconnect(const char*, const char*) override {
        m_loginRefused = true;
        return m_loggedIn = 0;
    }
};

class SessionJoinTest : public ::testing::Test {
protected:
    SessionJoinTest() {
        // The factory counts each link it makes and reads refusing and serverDown at call time, so
        // a test can switch them between joins.
        links = [this](int) -> std::unique_ptr<IFtpBase> {
            ++linksMade;
            if (refusing)
                return std::make_unique<RefusingLink>();
            auto link = std::make_unique<FakeFtpLink>();
            link->serverDown = serverDown;
            return link;
        };
    }

    size_t Kinds(const std::string& kind) const { return prompts.CountQuestions(kind); }

    base::CLockable serverLock;
    SessionList sessions{serverLock};
    CConnectionTypeManager connections;
    Prompts prompts;
    SessionQuestions questions{connections, &prompts};
    SessionLinkFactory links;
    int linksMade = 0;
    bool serverDown = false;
    bool refusing = false;
    // Declared last because join holds the members above; its last argument builds a session for a
    // site and moves the new link into it under a Use.
    SessionJoin join{
        sessions, connections, questions, links,
        [](const std::string& siteBase, const std::string& protocol, std::unique_ptr<IFtpBase> link) {
            auto session = std::make_shared<ServerInfo>(protocol, siteBase, nullptr, nullptr);
            ServerInfo::Use(*session)->link = std::move(link);
            return session;
        }};
};

TEST_F(SessionJoinTest, SitesGetSessionsAsTheirRecordsSay) {
    connections.SetLocalConnection("local.test", "/srv/site");
    connections.SetFtpConnection("ftp.test", "/www/", "ftp.example", "u", "p", 21, 0, false);
    // Queued answers are used in order: Cancel for new.test, then a local folder for chosen.test.
    prompts.QueueChoice(Prompts::Cancel());           // for new.test
    prompts.QueueChoice(Prompts::Local("/srv/new"));  // for chosen.test
    struct Case {
        const char* base;
        const char* protocol;
        bool session;
        bool link;
        size_t typeQuestions;  // connection-type dialogs so far
    } cases[] = {
        {"Computer", "local", true, false, 0},
        {"local.test", "http", true, false, 0},
        {"ftp.test", "http", true, true, 0},
        {"new.test", "http", false, false, 1},
        {"chosen.test", "http", true, false, 2},
        {"local.test", "http", true, false, 2},  // found again: nothing asked
    };
    // Computer/local needs no record, a local record gets a session without a link, the FTP record
    // gets the only link made, an unknown site asks for its connection type and gets no session
    // when cancelled, and a site seen before is found without a question.
    for (const Case& c : cases) {
        const SessionRef session = join.FindOrCreate(c.base, c.protocol);
        ASSERT_EQ(session != nullptr, c.session) << c.base;
        EXPECT_EQ(Kinds("connection type"), c.typeQuestions) << c.base;
        if (!session)
            continue;
        EXPECT_EQ(session, sessions.Find(c.base, c.protocol));
        const bool linked = ServerInfo::Use(*session)->link != nullptr;
        EXPECT_EQ(linked, c.link) << c.base;
    }
    EXPECT_EQ(sessions.Snapshot().size(), 4u);
    EXPECT_EQ(linksMade, 1);
}

TEST_F(SessionJoinTest, FailuresAreAskedAboutAndLoggedWithoutThePassword) {
    connections.SetFtpConnection("down.test", "/www/", "down.example", "u", "secret-1", 21, 0, false);
    connections.SetFtpConnection("refusing.test", "/www/", "refusing.example", "ann", "secret-2", 21, 0,
                                 false);
    testutil::ScopedLogCapture log;

    serverDown = true;
    // No box answer is queued for this failure, and the join ends with no session.
    EXPECT_EQ(join.FindOrCreate("down.test", "http"), nullptr);  // the dialog after the box is cancelled
    EXPECT_EQ(Kinds("box"), 1u);
    EXPECT_TRUE(log.Sink().Has({"session server", "cannot connect to down.example for down.test"}));

    serverDown = false;
    refusing = true;
    // Yes opens the login dialog, the typed password is refused again, and No on the second box
    // gives up.
    prompts.QueueBoxAnswer(ISessionPromptService::kYes);
    prompts.QueueLogin(ISessionPromptService::FtpLogin{"ann", "secret-3", false});
    prompts.QueueBoxAnswer(ISessionPromptService::kNo);
    EXPECT_EQ(join.FindOrCreate("refusing.test", "http"), nullptr);
    EXPECT_TRUE(log.Sink().Has({"login to refusing.example as ann refused"}));
    // None of the three passwords, stored or typed, may appear in any log line.
    for (const std::string& line : log.Sink().Lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_TRUE(sessions.Snapshot().empty());
}

TEST_F(SessionJoinTest, PagesMakeAtMostTheirShareOfSessions) {
    testutil::ScopedLogCapture log;
    // kMaxSessions local file sites fill the pages' share.
    for (size_t i = 0; i < SessionJoin::kMaxSessions; ++i) {
        const std::string site = "file:///srv/" + std::to_string(i);
        connections.SetLocalConnection(site, "/srv/");
        ASSERT_NE(join.FindOrCreate(site, "file"), nullptr);
    }
    connections.SetLocalConnection("one.more", "/srv/");
    EXPECT_EQ(join.FindOrCreate("one.more", "http"), nullptr);
    EXPECT_TRUE(log.Sink().Has({"no session for one.more", "pages already hold 64 sessions"}));
    // Computer/local still gets a session once the share is full.
    EXPECT_NE(join.FindOrCreate("Computer", "local"), nullptr);  // the user's own files still open
}

}  // namespace
