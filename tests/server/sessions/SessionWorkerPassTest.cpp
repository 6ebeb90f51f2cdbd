// One pass of the worker on its own: a page of a local-folder site, with the codes it is sent,
// the question about missing files, the folder map and the watched files.
#include "server/sessions/SessionWorker.h"

#include <gtest/gtest.h>

#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/TempFolder.h"

namespace {

// Fixture holding one session for site.test that maps to a temporary folder, with page 5 as its
// only client and a started watcher. The worker's two callbacks record into codes and signals, so
// the tests read what it would send and which passes it asks for, and run those passes by hand.
class SessionWorkerPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::WriteFile(folder / "css/found.css", "h1{}"));
        connections.SetLocalConnection("site.test", folder.Path());
        session = std::make_shared<ServerInfo>("http", "site.test", nullptr, nullptr);
        session->AddClient(5);
        {
            ServerInfo::Use use(*session);
            use->watcher = std::make_unique<base::CFileChangeWatcher>();
            // The change callback does nothing because these tests only count watched files and
            // never change one.
            use->watcher->Start([](const std::string&, const std::string&, void*) {}, nullptr);
        }
        sessions.Append(session);
    }

    // Builds a PendingConnect for one client from paths relative to the site and queues it.
    // Nothing is handled until RunPass takes it.
    void Queue(int clientId, std::initializer_list<const char*> files) {
        PendingConnect record(clientId);
        for (const char* file : files)
            record.AddFile(file);
        pending.Push(std::move(record));
    }

    testutil::TempFolder folder;
    base::CLockable serverLock;
    SessionList sessions{serverLock};
    PendingConnectQueue pending;
    CConnectionTypeManager connections;
    CScriptedSessionPrompts prompts;
    SessionQuestions questions{connections, &prompts};
    SessionLinkFactory links;
    base::CEvent stopEvent;
    std::vector<std::pair<int, int>> codes;  // client, code
    std::vector<WorkerPass> signals;
    // Declared after every member it takes by reference, so member order constructs those first.
    SessionWorker worker{
        sessions,
        pending,
        connections,
        questions,
        links,
        stopEvent,
        {[this](int client, PageCode code) { codes.emplace_back(client, static_cast<int>(code)); },
         [this](WorkerPass pass) { signals.push_back(pass); }}};
    SessionRef session;
};

TEST_F(SessionWorkerPassTest, FoundFilesAreMappedAndWatchedAfterTheUserAgrees) {
    // Only client 5 was added to the session, so the record for client 99 has no page to serve.
    Queue(5, {"css/found.css", "css/missing.css"});
    Queue(99, {"css/found.css"});                        // a page that left before its pass
    prompts.QueueBoxAnswer(ISessionPromptService::kNo);  // "Yes": this is the right configuration

    // One pass handles only the first record: client 5 gets code 1 (kCheckingFiles), and the
    // worker signals itself for the record still waiting.
    worker.RunPass(WorkerPass::kRemoteConnect);
    EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{{5, 1}}));
    const auto boxes = prompts.GetQuestions();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks a prefix. The text says
    // "some" because one of the two files was found.
    EXPECT_EQ(boxes[0].text.rfind("Unable to locate some files on the server.", 0), 0u);
    EXPECT_NE(boxes[0].text.find("css/missing.css"), std::string::npos);
    {
        ServerInfo::Use use(*session);
        std::string local;
        ASSERT_TRUE(use->FindLocalPath("css/", local));
        EXPECT_EQ(local, folder / "css/");
        // Only css/found.css exists on disk, so a single file is watched.
        EXPECT_EQ(use->watcher->GetFileCount(), 1u);
        EXPECT_EQ(use->localRoot, folder.Path());
    }
    // The next pending connect gets a pass of its own.
    EXPECT_EQ(signals, std::vector<WorkerPass>{WorkerPass::kRemoteConnect});

    worker.RunPass(WorkerPass::kRemoteConnect);  // dropped: its page is in no session
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_EQ(signals.size(), 1u);
    EXPECT_TRUE(pending.IsEmpty());
}

// When nothing is found the text says "any" instead of "some", and nothing is watched or mapped
// whatever the answer.
TEST_F(SessionWorkerPassTest, NoFileFoundWatchesNothing) {
    Queue(5, {"css/missing.css"});
    prompts.QueueBoxAnswer(ISessionPromptService::kNo);  // "Cancel"
    worker.RunPass(WorkerPass::kRemoteConnect);
    const auto boxes = prompts.GetQuestions();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Unable to locate any files on the server.", 0), 0u);
    ServerInfo::Use use(*session);
    EXPECT_EQ(use->watcher->GetFileCount(), 0u);
    EXPECT_TRUE(use->folderMap.empty());
}

}  // namespace
