#include "core/comm/DataReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using comm::CDataReader;
using comm::CDataStreamReader;

namespace {

std::string WhatOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// A scripted source: each step delivers a chunk, nothing (a time-out) or a failure.
class ScriptedSource : public comm::IStreamReader {
public:
    struct Step {
        enum Kind { kData, kNothing, kFail } kind;
        std::string bytes;
    };
    std::deque<Step> steps;
    std::vector<int> askedSizes;
    std::vector<int> askedTimeouts;

    bool Receive(int socket, void* buffer, int size, int& received) override {
        return ReceiveTimeout(socket, buffer, size, received, 8000);
    }
    bool ReceiveTimeout(int, void* buffer, int size, int& received, int timeoutMs) override {
        askedSizes.push_back(size);
        askedTimeouts.push_back(timeoutMs);
        received = 0;
        if (steps.empty())
            return true;
        Step& step = steps.front();
        if (step.kind == Step::kFail)
            return false;
        if (step.kind == Step::kNothing) {
            steps.pop_front();
            return true;
        }
        const int n = std::min<int>(size, static_cast<int>(step.bytes.size()));
        std::memcpy(buffer, step.bytes.data(), n);
        received = n;
        step.bytes.erase(0, n);
        if (step.bytes.empty())
            steps.pop_front();
        return true;
    }
    void Data(const std::string& s) { steps.push_back({Step::kData, s}); }
    void Nothing() { steps.push_back({Step::kNothing, ""}); }
    void Fail() { steps.push_back({Step::kFail, ""}); }
};

}  // namespace

TEST(DataReader, MemoryReaderReadsAndRefusesOverreads) {
    CDataReader reader("abcdef", 6);
    char out[8] = {};
    EXPECT_EQ(reader.Read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    for (unsigned count : {3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(WhatOf([&] { reader.Read(out, count); }), "CDataReader reading to much data");
        EXPECT_EQ(reader.GetPosition(), 4u);
    }
    EXPECT_EQ(reader.Read(out, 2), 2u);
    EXPECT_EQ(reader.Read(out, 0), 0u);
}

TEST(DataReader, StreamReadComesInPiecesAndTimesOut) {
    ScriptedSource source;
    source.Data("he");
    source.Data("llo");
    CDataStreamReader reader(&source, 7, 500);
    char out[16] = {};
    EXPECT_EQ(reader.Read(out, 5), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");
    EXPECT_EQ(source.askedSizes, (std::vector<int>{5, 3}));

    // Nothing more arrives: the read returns what it has, then 0.
    source.Data("ab");
    source.Nothing();
    EXPECT_EQ(reader.Read(out, 4), 2u);
    source.Nothing();
    EXPECT_EQ(reader.Read(out, 1), 0u);
    EXPECT_EQ(source.askedTimeouts.back(), 500);
}

TEST(DataReader, StreamFailureThrowsDisconnected) {
    ScriptedSource source;
    source.Fail();
    CDataStreamReader reader(&source, 7);
    char out[4];
    EXPECT_EQ(WhatOf([&] { reader.Read(out, 1); }), "socket disconected");
    EXPECT_EQ(reader.Fill(1, 100), CDataStreamReader::kFillFailed);
}

TEST(DataReader, FillResultsAndReadAfterFill) {
    ScriptedSource source;
    CDataStreamReader reader(&source, 7);
    source.Nothing();
    EXPECT_EQ(reader.Fill(1, 100), CDataStreamReader::kFillTimeout);
    source.Nothing();
    EXPECT_EQ(reader.Fill(1, -1), CDataStreamReader::kFillComplete);  // a pause ends an unbounded fill

    source.Data("xyz");
    EXPECT_EQ(reader.Fill(3, 100), CDataStreamReader::kFillComplete);
    EXPECT_EQ(reader.GetUnread(), 3u);
    source.Data("!");
    char out[4] = {};
    EXPECT_EQ(reader.Read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "xyz!");
}

TEST(DataReader, ReadExactThrowsInsufficientData) {
    ScriptedSource source;
    source.Data("ab");
    source.Nothing();
    CDataStreamReader reader(&source, 7, 50);
    char out[4];
    EXPECT_EQ(WhatOf([&] { reader.ReadExact(out, 3); }), "insufficient data");

    CDataReader memory("ab", 2);
    memory.ReadExact(out, 2);
    EXPECT_EQ(WhatOf([&] { memory.ReadExact(out, 1); }), "CDataReader reading to much data");
}

TEST(DataReader, StreamBlockIsCompactedBeforeItGrows) {
    ScriptedSource source;
    CDataStreamReader reader(&source, 7);
    const std::string first(1000, 'a');
    source.Data(first);
    char out[1000];
    ASSERT_EQ(reader.Read(out, 1000), 1000u);  // block holds 1000, all read

    // 600 unread bytes plus 400 more fit the 1000-byte block: compacted, no growth needed.
    source.Data(std::string(1000, 'b'));
    ASSERT_EQ(reader.Fill(1000, 100), CDataStreamReader::kFillComplete);
    ASSERT_EQ(reader.Read(out, 400), 400u);
    ASSERT_EQ(reader.GetUnread(), 600u);
    source.Data(std::string(400, 'c'));
    ASSERT_EQ(reader.Fill(400, 100), CDataStreamReader::kFillComplete);
    ASSERT_EQ(reader.Read(out, 1000), 1000u);
    EXPECT_EQ(std::string(out, 600), std::string(600, 'b'));
    EXPECT_EQ(std::string(out + 600, 400), std::string(400, 'c'));

    // More than the block holds: it grows and keeps the unread bytes first.
    source.Data(std::string(3000, 'd'));
    std::string big(3000, '\0');
    ASSERT_EQ(reader.Read(&big[0], 3000), 3000u);
    EXPECT_EQ(big, std::string(3000, 'd'));
}
