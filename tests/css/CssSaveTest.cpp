// Saving through a temporary file and a ".~bak" backup.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "css/CCSSParser.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using testutil::ListFolder;
using testutil::ReadFile;
using testutil::WriteFile;

class CssSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        dir_ = folder_.Path();
        fs::create_directory(dir_ / "temp");
        const char* old = getenv("TEMP");
        oldTemp_ = old ? old : "";
        hadTemp_ = old != nullptr;
        setenv("TEMP", (dir_ / "temp").c_str(), 1);
        fs::create_directory(dir_ / "site");
        target_ = dir_ / "site" / "x.css";
    }
    void TearDown() override {
        if (hadTemp_) {
            setenv("TEMP", oldTemp_.c_str(), 1);
        } else {
            unsetenv("TEMP");
        }
    }

    testutil::TempFolder folder_;
    fs::path dir_, target_;
    std::string oldTemp_;
    bool hadTemp_ = false;
};

}  // namespace

TEST_F(CssSave, KeepsTheLineEndsAndByteOrderMarkOfTheSheetAndLeavesNothingBehind) {
    const struct {
        const char* read;
        const char* written;
    } cases[] = {
        // A byte-order mark is written back: without @charset it names the sheet's encoding.
        {"\xEF\xBB\xBF/* [disabled] a { x: 1 } */\nb{y:2}\n",
         "\xEF\xBB\xBF/* [disabled] a {\n\tx: 1;\n}*/ \nb {\n\ty: 2;\n}\n"},
        {"\xEF\xBB\xBF/* [disabled] a { x: 1 } */\r\nb{y:2}\r\n",
         "\xEF\xBB\xBF/* [disabled] a {\r\n\tx: 1;\r\n}*/ \r\nb {\r\n\ty: 2;\r\n}\r\n"},
        {"/* [disabled] a { x: 1 } */\r\nb{y:2}\r\n",
         "/* [disabled] a {\r\n\tx: 1;\r\n}*/ \r\nb {\r\n\ty: 2;\r\n}\r\n"},
        // Mixed ends: those most of its lines have.
        {"a{x:1}\r\nb{y:2}\r\nc{z:3}\n",
         "a {\r\n\tx: 1;\r\n}\r\nb {\r\n\ty: 2;\r\n}\r\nc {\r\n\tz: 3;\r\n}\r\n"},
        {"a{x:1}\nb{y:2}\r\nc{z:3}\n", "a {\n\tx: 1;\n}\nb {\n\ty: 2;\n}\nc {\n\tz: 3;\n}\n"},
        // A sheet of one line, or none, is written with LF.
        {"a{x:1}", "a {\n\tx: 1;\n}\n"},
    };
    WriteFile(dir_ / "site" / "x.css.~bak", "an older backup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        WriteFile(target_, c.read);
        CCSSParser doc;
        ASSERT_TRUE(doc.LoadFile(target_.string(), nullptr));
        doc.flags = 0x01;
        ASSERT_TRUE(doc.SaveFile());
        EXPECT_EQ(ReadFile(target_), c.written);
        // The backup went to the next free name and was removed; the older one is untouched.
        EXPECT_EQ(ListFolder(dir_ / "site"), (std::set<std::string>{"x.css", "x.css.~bak"}));
        EXPECT_EQ(ReadFile(dir_ / "site" / "x.css.~bak"), "an older backup");
        EXPECT_TRUE(ListFolder(dir_ / "temp" / "CssTmp").empty());

        // Saved and loaded again: the same file.
        CCSSParser again;
        ASSERT_TRUE(again.LoadFile(target_.string(), nullptr));
        again.flags = 0x01;
        ASSERT_TRUE(again.SaveFile());
        EXPECT_EQ(ReadFile(target_), c.written);
    }

    // A new sheet, and text with CR LF of its own (pasted), are written with LF.
    CCSSParser fresh;
    fresh.Parse(nullptr, "a{x:1}\r\n/* one\r\ntwo */");
    fresh.filePath = (dir_ / "site" / "new.css").string();
    fresh.flags = 0x01;
    ASSERT_TRUE(fresh.SaveFile());
    EXPECT_EQ(ReadFile(dir_ / "site" / "new.css"), "a {\n\tx: 1;\n}\n/* one\n * two\n */\n");
}

TEST_F(CssSave, EmptyDocumentGivesEmptyFile) {
    WriteFile(target_, "");
    CCSSParser doc;
    ASSERT_TRUE(doc.LoadFile(target_.string(), nullptr));
    ASSERT_TRUE(doc.SaveFile());
    EXPECT_EQ(ReadFile(target_), "");
    // Of a sheet that was only a byte-order mark, the mark stays.
    WriteFile(target_, "\xEF\xBB\xBF");
    CCSSParser marked;
    ASSERT_TRUE(marked.LoadFile(target_.string(), nullptr));
    ASSERT_TRUE(marked.SaveFile());
    EXPECT_EQ(ReadFile(target_), "\xEF\xBB\xBF");
}

TEST_F(CssSave, UnboundDocumentsRefuseToSave) {
    CCSSParser never;
    never.Parse(nullptr, "a{}");
    EXPECT_FALSE(never.SaveFile());

    // A failed load leaves the document unbound: saving cannot replace the file with new text.
    const fs::path missing = dir_ / "site" / "missing.css";
    CCSSParser failed;
    EXPECT_FALSE(failed.LoadFile(missing.string(), nullptr));
    failed.Parse(nullptr, "a { color: red }");
    EXPECT_FALSE(failed.SaveFile());
    EXPECT_FALSE(fs::exists(missing));

    CCSSParser noRoot;
    noRoot.filePath = target_.string();
    EXPECT_FALSE(noRoot.SaveFile());
}

TEST_F(CssSave, FailedSaveUnderFileSizeLimitKeepsTheFile) {
    const std::string original = "a { color: red }\n";
    WriteFile(target_, original);
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += ".r" + std::to_string(i) + " { margin: 1px 2px; }\n";

    const int code = testutil::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        CCSSParser doc;
        if (!doc.LoadFile(target_.string(), nullptr))
            return 2;
        doc.FreeDocument();
        doc.Parse(nullptr, big);
        std::string reason;
        if (doc.SaveFile(&reason))
            return 1;
        return reason == std::strerror(EFBIG) ? 0 : 3;
    });
    ASSERT_NE(code, -1) << "the saving child died or hung";
    EXPECT_EQ(code, 0) << "the save must report failure with the system's reason";
    EXPECT_EQ(ReadFile(target_), original);
    EXPECT_EQ(ListFolder(dir_ / "site"), std::set<std::string>{"x.css"});
    EXPECT_TRUE(ListFolder(dir_ / "temp" / "CssTmp").empty());
}

TEST_F(CssSave, FailedReplaceGivesTheReasonAndRemovesTheTemporaryFile) {
    WriteFile(target_, "a { color: red }\n");
    CCSSParser doc;
    ASSERT_TRUE(doc.LoadFile(target_.string(), nullptr));
    fs::remove_all(dir_ / "site");
    std::string reason;
    EXPECT_FALSE(doc.SaveFile(&reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    EXPECT_TRUE(ListFolder(dir_ / "temp" / "CssTmp").empty());
}

TEST_F(CssSave, SaveOnAFullDiskGivesTheReasonAndLeavesNothingBehind) {
    // The site is a small file system of its own, mounted in a mount namespace of a child, so
    // that nothing outlives the test; without the rights to mount, the test is skipped.
    std::string big;
    for (int i = 0; i < 4000; ++i)
        big += ".r" + std::to_string(i) + " { margin: 1px 2px; }\n";
    const std::string site = (dir_ / "site").string();
    const std::string original = "a { color: red }\n";
    enum { kSaved = 1, kNoMount = 2, kSetUp = 3, kWrongReason = 4, kChanged = 5, kLeftBehind = 6 };
    const int code = testutil::RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0)
            return static_cast<int>(kNoMount);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", site.c_str(), "tmpfs", 0, "size=64k") != 0)
            return static_cast<int>(kNoMount);
        if (!WriteFile(target_, original))
            return static_cast<int>(kSetUp);
        // Filled up to a little room.
        std::ofstream(dir_ / "site" / "filler") << std::string(60 * 1024, 'x');
        CCSSParser doc;
        if (!doc.LoadFile(target_.string(), nullptr))
            return static_cast<int>(kSetUp);
        doc.FreeDocument();
        doc.Parse(nullptr, big);
        std::string reason;
        if (doc.SaveFile(&reason))
            return static_cast<int>(kSaved);
        if (reason != std::strerror(ENOSPC))
            return static_cast<int>(kWrongReason);
        if (ReadFile(target_) != original)
            return static_cast<int>(kChanged);
        if (ListFolder(dir_ / "site") != std::set<std::string>{"filler", "x.css"} ||
            !ListFolder(dir_ / "temp" / "CssTmp").empty())
            return static_cast<int>(kLeftBehind);
        return 0;
    });
    if (code == kNoMount)
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(code, 0) << "1 saved, 4 another reason, 5 the file changed, 6 files left behind";
}

TEST_F(CssSave, KilledSaveLeavesTheOldOrTheNewTextWholeAndTheNextSaveCleansUp) {
    // A child saves two 2 MB sheets (long values keep them cheap to format) in turn and is killed
    // at varied moments of its saves; it loads them from files, as CCSSParser writes them.
    std::string files[2], sheets[2];
    for (int i = 0; i < 1000; ++i) {
        sheets[0] += ".a" + std::to_string(i) + " { content: \"" + std::string(2000, 'a' + i % 26) + "\" }\n";
        sheets[1] += "#b" + std::to_string(i) + " { background: url(" + std::string(1900, 'b') + ".png) }\n";
    }
    CCSSParser docs[3];
    std::string bytes[3];
    for (int i = 0; i < 3; ++i) {
        if (i < 2) {
            files[i] = (dir_ / (std::to_string(i) + ".css")).string();
            WriteFile(files[i], sheets[i]);
            ASSERT_TRUE(docs[i].LoadFile(files[i], nullptr));
        } else {
            docs[i].Parse(nullptr, "c { top: 0 }");
        }
        docs[i].filePath = target_.string();
        ASSERT_TRUE(docs[i].SaveFile());
        bytes[i] = ReadFile(target_);
    }
    ASSERT_GT(bytes[0].size(), 2000000u);
    ASSERT_GT(bytes[1].size(), 1900000u);
    // How long a save takes here, to spread the kills over one.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(docs[0].SaveFile());
    const auto saveTime = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(docs[2].SaveFile());

    const fs::path site = dir_ / "site", cssTmp = dir_ / "temp" / "CssTmp";
    // The size of the largest file in folder, other than the target, whose name ends with suffix;
    // -1 when there is none.
    auto largest = [&](const fs::path& folder, const char* suffix) {
        std::intmax_t size = -1;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->path() != target_ && name.size() > 5 && name.compare(name.size() - 5, 5, suffix) == 0)
                size = std::max<std::intmax_t>(size, static_cast<std::intmax_t>(it->file_size(ec)));
        }
        return size;
    };

    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        testutil::ChildProcess::Options piped;
        piped.pipeOutput = true;
        testutil::ChildProcess child({CSS_SAVE_LOOP, files[0], files[1], target_.string()}, piped);
        ASSERT_TRUE(child.WaitReady());  // it says "ready" as it starts saving
        // The moment: while the temporary text grows to a share of its size; once the copy beside
        // the file exists, or a while after; once the backup exists.
        const int share = (run * 37) % 100;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto waitFor = [&](const std::function<bool()>& condition) {
            while (!condition() && std::chrono::steady_clock::now() < deadline) {
            }
        };
        switch (run % 4) {
            case 0:
                waitFor([&] {
                    return largest(cssTmp, ".~tmp") >=
                           static_cast<std::intmax_t>(bytes[0].size()) * share / 100;
                });
                break;
            case 1:
                waitFor([&] { return largest(site, ".~tmp") >= 0; });
                break;
            case 2:
                std::this_thread::sleep_for(saveTime * share / 50);
                break;
            case 3:
                waitFor([&] { return largest(site, ".~bak") >= 0; });
                break;
        }
        ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
        const std::optional<int> code = child.WaitExit();
        ASSERT_TRUE(code);
        EXPECT_TRUE(child.EndedBySignal()) << "the child stopped saving by itself: " << *code;

        const std::string after = ReadFile(target_);
        EXPECT_TRUE(after == bytes[0] || after == bytes[1] || after == bytes[2])
            << "the file holds " << after.size() << " bytes, neither the old nor a new text";

        // The next save of the file removes what the killed one left.
        ASSERT_TRUE(docs[2].SaveFile());
        EXPECT_EQ(ReadFile(target_), bytes[2]);
        EXPECT_EQ(ListFolder(site), std::set<std::string>{"x.css"});
        EXPECT_EQ(ListFolder(cssTmp), std::set<std::string>{});
        if (HasFailure())
            break;
    }
}
