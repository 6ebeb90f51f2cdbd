/*
 * Tests the queue that holds page connects waiting for a worker. Each record from Record carries a
 * client id, a site id and the files added to it, and Pop hands out only records that have files,
 * skipping and discarding the rest. A second Push from a client already waiting replaces its
 * record in the same place. Per-site and overall caps drop the oldest waiting records and log one
 * line for each affected site. The last test checks that concurrent pushes from several threads
 * reach a single popper whole and in per-thread order.
 */
#include "server/sessions/PendingConnectQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecordingLogSink.h"

namespace {

// Files go in through AddFile, so each test sees the list in the form the queue keeps; siteId
// defaults to 0, which puts records that omit it on the same site.
PendingConnect Record(int clientId, const std::vector<std::string>& files, uint64_t siteId = 0) {
    PendingConnect record(clientId, siteId);
    for (const std::string& file : files)
        record.AddFile(file);
    return record;
}

}  // namespace

TEST(PendingConnectQueue, PopDropsRecordsWithoutFiles) {
    PendingConnectQueue queue;
    // Pop on an empty queue gives an empty result, which tests as false.
    EXPECT_FALSE(queue.Pop());
    queue.Push(Record(1, {}));
    queue.Push(Record(2, {}));
    queue.Push(Record(3, {"css/a.css"}));
    queue.Push(Record(4, {}));
    queue.Push(Record(5, {"b.css"}));

    // Records 1 and 2 have no files, so this Pop discards both and returns 3; the next Pop
    // discards 4 and returns 5.
    auto first = queue.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->clientId, 3);
    EXPECT_EQ(first->files, std::vector<std::string>{"css/a.css"});
    auto second = queue.Pop();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->clientId, 5);
    // The file-less record 4 was discarded by Pop, not left behind, so nothing remains.
    EXPECT_TRUE(queue.IsEmpty());

    queue.Push(Record(6, {}));
    EXPECT_FALSE(queue.Pop());  // only empty records: all dropped
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(PendingConnectQueue, FilesAreKeptOnceInComparisonForm) {
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> kept;
    };
    // Exact duplicates and a doubled slash collapse into one entry, a difference in case keeps
    // both paths, and the order of first appearance is kept.
    const Case cases[] = {
        {{"css/site.css", "css/site.css"}, {"css/site.css"}},
        {{"css//site.css", "css/site.css"}, {"css/site.css"}},
        {{"CSS/Site.css", "css/site.css"}, {"CSS/Site.css", "css/site.css"}},  // paths keep their case
        {{"b.css", "a.css", "b.css"}, {"b.css", "a.css"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Record(1, c.added).files, c.kept) << c.added.front();
}

TEST(PendingConnectQueue, ClearEmptiesTheQueue) {
    PendingConnectQueue queue;
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push(Record(1, {"a.css"}));
    queue.Push(Record(2, {"b.css"}));
    EXPECT_FALSE(queue.IsEmpty());
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.Pop());
}

TEST(PendingConnectQueue, APagesNewerConnectReplacesItsWaitingOneInItsPlace) {
    PendingConnectQueue queue;
    queue.Push(Record(1, {"a.css"}, 7));
    queue.Push(Record(2, {"b.css"}, 7));
    const uint64_t before = queue.LastSequence();
    // Each of these 600 pushes comes from client 1, which is already waiting, so it replaces that
    // record instead of adding one: Size stays 2 and Dropped stays 0.
    for (int i = 0; i < 600; ++i)
        queue.Push(Record(1, {"v" + std::to_string(i) + ".css"}, 7));
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(queue.Dropped(), 0u);
    auto first = queue.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->clientId, 1);
    // Only the files of the last push survive, and record 1 still sits ahead of client 2.
    EXPECT_EQ(first->files, std::vector<std::string>{"v599.css"});
    EXPECT_GT(first->sequence, before) << "the newer connect counts as pushed when it came";
    EXPECT_EQ(queue.Pop()->clientId, 2);

    // A page that goes takes its record with it.
    queue.Push(Record(3, {"c.css"}, 7));
    queue.Push(Record(4, {"d.css"}, 8));
    // Remove takes a client id; after it, only client 4 of site 8 is left.
    queue.Remove(3);
    EXPECT_EQ(queue.Pop()->clientId, 4);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(PendingConnectQueue, OverACapTheOldestOfTheSiteIsDroppedAndLoggedOnce) {
    testutil::ScopedLogCapture log;
    PendingConnectQueue queue;
    constexpr size_t kSite = PendingConnectQueue::kMaxWaitingPerSite;
    // Another site's page waits first; the flooded site's oldest go, not it.
    queue.Push(Record(1, {"other.css"}, 2));
    // Site 1 gets kSite + 10 records, so ten go over its cap; the lone record of site 2 is
    // untouched.
    for (size_t i = 0; i < kSite + 10; ++i)
        queue.Push(Record(100 + static_cast<int>(i), {"a.css"}, 1));
    EXPECT_EQ(queue.Size(), kSite + 1);
    EXPECT_EQ(queue.Dropped(), 10u);
    EXPECT_EQ(queue.Pop()->clientId, 1);
    // Clients 100 to 109 were the ten oldest of site 1, so 110 comes right after client 1.
    EXPECT_EQ(queue.Pop()->clientId, 110) << "the oldest ten of the site were dropped";

    // The cap in all: sites of few pages each; the site with the most waiting loses its oldest.
    queue.Clear();
    for (int i = 0; i < 4; ++i)
        queue.Push(Record(1000 + i, {"a.css"}, 50));
    // Every page here is its own site, so only site 50 holds more than one record; the loop stops
    // once Size reaches kMaxWaiting.
    for (int page = 2000; queue.Size() <= PendingConnectQueue::kMaxWaiting - 1; ++page)
        queue.Push(Record(page, {"a.css"}, static_cast<uint64_t>(page)));
    // This push exceeds the overall cap, and site 50, which has four waiting, loses its oldest
    // record, 1000, so 1001 comes first.
    queue.Push(Record(1, {"a.css"}, 1));
    EXPECT_EQ(queue.Size(), PendingConnectQueue::kMaxWaiting);
    EXPECT_EQ(queue.Pop()->clientId, 1001);

    size_t lines = 0;
    for (const std::string& line : log.Sink().Lines())
        lines +=
            line.find("was dropped") != std::string::npos && line.find("more times") == std::string::npos;
    EXPECT_EQ(lines, 2u) << "one line for each site whose connects were dropped";
}

// Several connection threads push while one worker pops: every record with files arrives once,
// whole, and each producer's records arrive in the order it pushed them.
TEST(PendingConnectQueue, ConcurrentProducersOneConsumer) {
    constexpr int kProducers = 4, kRecords = 500;
    PendingConnectQueue queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kRecords; ++i) {
                // The id encodes the producer as id / kRecords and the step as id % kRecords,
                // which the consumer uses to check order.
                const int id = p * kRecords + i;
                // Below the caps nothing is dropped: each page of its own site, and the producers
                // wait while the queue is nearly full.
                while (queue.Size() + kProducers >= PendingConnectQueue::kMaxWaiting)
                    std::this_thread::yield();
                // Every fifth step pushes a record without files, so 4 of every 5 records arrive:
                // 4 * 500 * 4 / 5 = 1600 expected.
                if (i % 5 == 4) {
                    queue.Push(Record(id, {}, id));  // a page without style sheets
                    continue;
                }
                queue.Push(Record(id, {"css/" + std::to_string(id) + ".css", "main.css"}, id));
            }
        });
    }

    std::map<int, int> lastOfProducer;
    int received = 0;
    const int expected = kProducers * kRecords * 4 / 5;
    // The deadline keeps a lost record from hanging the test; received then falls short and the
    // last checks fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        auto record = queue.Pop();
        if (!record) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        const int id = record->clientId;
        // id % kRecords % 5 recovers the step's place in its group of five; a value of 4 would be
        // a file-less record that Pop should have dropped.
        EXPECT_NE(id % kRecords % 5, 4) << id;
        EXPECT_EQ(record->files,
                  (std::vector<std::string>{"css/" + std::to_string(id) + ".css", "main.css"}));
        const int producer = id / kRecords;
        // Ids of one producer must rise strictly in pop order.
        auto last = lastOfProducer.find(producer);
        if (last != lastOfProducer.end()) {
            EXPECT_LT(last->second, id);
        }
        lastOfProducer[producer] = id;
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(received, expected);
    // After the producers are joined, any file-less records pushed last must also have been
    // discarded.
    EXPECT_FALSE(queue.Pop());
}
