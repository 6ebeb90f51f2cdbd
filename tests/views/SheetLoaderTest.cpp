// The sheet loader's worker keeps no more memory than the sheet it read needs.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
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
    views::CSheetLoader loader([&] {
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
    std::unique_ptr<views::CSheetLoader::Sheet> sheet = loader.Take();
    ASSERT_TRUE(sheet && sheet->read && sheet->rows);
    // What the open sheet holds is handed out by the heap; what became resident beside it is
    // memory the read freed (the file's text, the build's scratch) and kept.
    const long resident = PrivateResidentBytes() - residentBefore;
    const long handedOut = HeapHandedOut() - heapBefore;
    EXPECT_LT(resident - handedOut, 1L << 20)
        << resident << " bytes resident for " << handedOut << " handed out";
}

}  // namespace
