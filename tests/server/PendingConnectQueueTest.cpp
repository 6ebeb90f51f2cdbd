/*
 * Checks that the connect queue hands on only records that carry style sheet files, in the order
 * they were pushed, and that a record keeps each file once. Records are built with AddFile and
 * pushed; Pop discards any record without files until it reaches one with files or the queue runs
 * empty. The last test pushes from four threads while the test's own thread pops, checking that no
 * record is lost or split and that each producer's records keep their order.
 */
#include "server/PendingConnectQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Files go through AddFile one by one, so the record's own duplicate rule applies to them.
PendingConnect Record(int clientId, const std::vector<std::string>& files) {
    PendingConnect record(clientId);
    for (const std::string& file : files)
        record.AddFile(file);
    return record;
}

}  // namespace

TEST(PendingConnectQueue, PopDropsRecordsWithoutFiles) {
    PendingConnectQueue queue;
    EXPECT_FALSE(queue.Pop());
    queue.Push(Record(1, {}));
    queue.Push(Record(2, {}));
    queue.Push(Record(3, {"css/a.css"}));
    queue.Push(Record(4, {}));
    queue.Push(Record(5, {"b.css"}));

    // Records 1 and 2 are discarded on the way to 3, and 4 on the way to 5.
    auto first = queue.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->clientId, 3);
    EXPECT_EQ(first->files, std::vector<std::string>{"css/a.css"});
    auto second = queue.Pop();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->clientId, 5);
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
    // "css//site.css" is stored as "css/site.css" and then matches it; names differing only in
    // case are both kept, and the order is that of first appearance.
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

// Several connection threads push while one worker pops: every record with files arrives once,
// whole, and each producer's records arrive in the order it pushed them.
TEST(PendingConnectQueue, ConcurrentProducersOneConsumer) {
    constexpr int kProducers = 4, kRecords = 500;
    PendingConnectQueue queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kRecords; ++i) {
                const int id = p * kRecords + i;
                // Every fifth record, i = 4, 9, 14 and so on, has no files, so 4 of 5 arrive: 4 ×
                // 500 × 4 / 5 = 1600.
                if (i % 5 == 4) {
                    queue.Push(Record(id, {}));  // a page without style sheets
                    continue;
                }
                queue.Push(Record(id, {"css/" + std::to_string(id) + ".css", "main.css"}));
            }
        });
    }

    std::map<int, int> lastOfProducer;
    int received = 0;
    const int expected = kProducers * kRecords * 4 / 5;
    // The deadline turns a lost record into a wrong count instead of a test that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        auto record = queue.Pop();
        if (!record) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        const int id = record->clientId;
        // id % kRecords gives back i, so an empty record reaching the consumer would show here.
        EXPECT_NE(id % kRecords % 5, 4) << id;
        EXPECT_EQ(record->files,
                  (std::vector<std::string>{"css/" + std::to_string(id) + ".css", "main.css"}));
        // Ids are p × kRecords + i, so dividing gives the producer, and rising ids within one
        // producer are its push order.
        const int producer = id / kRecords;
        auto last = lastOfProducer.find(producer);
        if (last != lastOfProducer.end()) {
            EXPECT_LT(last->second, id);
        }
        lastOfProducer[producer] = id;
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(queue.Pop());
}
