// The sheet loader's worker keeps no more memory than the sheet it read needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "css/CCSSParser.h"
#include "tests/support/TempFolder.h"
#include "views/model/SheetLoader.h"

namespace {

// The program's own resident memory (resident less shared pages), in bytes.
long PrivateResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0, shared = 0;
    statm >> size >> resident >> shared;
    return (resident - shared) * 4096;
}

// Bytes the heap hands out now, whether touched or not.
long HeapHandedOut() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// Rules with a colour of their own each, about megabytes MB.
std::string ColourPerRule(double megabytes) {
    std::string css;
    char rule[160];
    for (unsigned n = 1; css.size() < megabytes * 1e6; ++n) {
        std::snprintf(rule, sizeof rule, ".swatch-%u {\n  color: #%06x;\n  border: 1px solid #%06x;\n}\n", n,
                      n & 0xffffff, (n * 7919u) & 0xffffff);
        css += rule;
    }
    return css;
}

TEST(SheetLoader, ABigReadGivesBackTheMemoryItFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap holds freed memory back on purpose";
#endif
    testutil::TempFolder folder;
    const std::string path = folder / "big.css";
    ASSERT_TRUE(testutil::WriteFile(path, ColourPerRule(4)));
    // A program that has run a while has freed a big block before: the heap then keeps blocks of
    // a file's size itself instead of mapping them apart.
    { std::vector<char> big(32 << 20, 1); }
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    CSheetLoader loader([&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ready.notify_all();
    });
    const long residentBefore = PrivateResidentBytes();
    const long heapBefore = HeapHandedOut();
    loader.Start(path, nullptr);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(ready.wait_for(lock, std::chrono::minutes(2), [&] { return done; }));
    }
    std::unique_ptr<CSheetLoader::Sheet> sheet = loader.Take();
    ASSERT_TRUE(sheet && sheet->read && sheet->rows);
    // What the open sheet holds is handed out by the heap; what became resident beside it is
    // memory the read freed (the file's text, the build's scratch) and kept.
    const long resident = PrivateResidentBytes() - residentBefore;
    const long handedOut = HeapHandedOut() - heapBefore;
    EXPECT_LT(resident - handedOut, 1L << 20)
        << resident << " bytes resident for " << handedOut << " handed out";
}

}  // namespace

TEST(SheetLoader, WhatCannotBeReadIsToldBeforeAnythingIsRead) {
    testutil::TempFolder folder;
    const std::string over = folder.Path() + "over.css", fits = folder.Path() + "fits.css";
    // Sparse: their size costs no disk.
    for (const auto& [path, size] :
         {std::pair{over, CCSSParser::kMaxFileBytes + 1}, std::pair{fits, uint64_t{9}}}) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((folder.Path() + "folder.css").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((folder.Path() + "pipe.css").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* reason;  // "" readable
    } cases[] = {
        {"fits.css", ""},
        {"over.css", "it is 257 MB, and Glimmora opens sheets of up to 256 MB"},
        {"folder.css", "it is a folder"},
        {"pipe.css", "it is not a regular file"},
        {"missing.css", "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(CSheetLoader::CheckReadable(folder.Path() + c.name, reason), !*c.reason) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    // The document itself reads nothing over the limit either (the file may grow after the check).
    CCSSParser document;
    EXPECT_FALSE(document.LoadFile(over, nullptr));
    EXPECT_FALSE(document.root);
}
