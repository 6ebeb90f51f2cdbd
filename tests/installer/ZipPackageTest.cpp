/*
 * Tests ApplyZipPackage, which applies an opened CZipExtractor archive to a program folder. A good
 * package replaces listed files, adds new ones and keeps files it does not list. A hostile,
 * damaged or unwritable entry must leave the folder as it was and name the failing entry. Each
 * test builds the archive with WriteZip and compares Snapshot results before and after.
 */
#include "installer/ZipPackage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/installer/TestFolder.h"
#include "tests/installer/ZipBuilder.h"
#include "tests/support/ChildProcess.h"

using namespace installer;
using namespace installer_test;

namespace {

// Five entries mixing an executable, a replaced file, a new file in an existing folder, an empty
// folder and a file needing two new folders.
std::vector<ZipItem> GoodItems() {
    return {ZipItem::File("Glimmora", "new program", 0100755), ZipItem::File("data.txt", "new data"),
            ZipItem::File("lib/new.so", "new lib", 0100755), ZipItem::Folder("empty/"),
            ZipItem::File("share/doc/readme.txt", "read me")};
}

}  // namespace

class ZipPackageTest : public ::testing::Test {
protected:
    // Recreates the program folder with old files; mkdir results are ignored and WriteFile
    // overwrites, so the hostile-case loop can call this again on the same root.
    void SetUp() override {
        m_dst = m_root / "program";
        ::mkdir(m_dst.c_str(), 0755);
        ::mkdir((m_dst + "/lib").c_str(), 0755);
        WriteFile(m_dst + "/Glimmora", "old program", 0755);
        WriteFile(m_dst + "/data.txt", "old data");
        WriteFile(m_dst + "/lib/old.so", "old lib");
        WriteFile(m_outside / "secret.txt", "secret");
    }

    ZipPackageResult Apply(const std::vector<ZipItem>& items) {
        const std::string archive = m_root / "package.zip";
        EXPECT_TRUE(WriteZip(archive, items));
        CZipExtractor zip;
        EXPECT_EQ(zip.Open(archive), kZipOk);
        return ApplyZipPackage(zip, m_dst);
    }

public:
    // Public so the case lambdas, which receive a ZipPackageTest reference, can reach the folders.
    TempFolder m_root;
    TempFolder m_outside;
    std::string m_dst;
};

TEST_F(ZipPackageTest, GoodPackageReplacesAndAddsFilesAndLeavesNothingElse) {
    const ZipPackageResult result = Apply(GoodItems());
    ASSERT_EQ(result.code, kZipOk) << result.reason;
    EXPECT_EQ(result.entries, (std::vector<std::string>{"Glimmora", "data.txt", "lib/new.so", "empty/",
                                                        "share/doc/readme.txt"}));
    // Modes appear in decimal: 493 is 0755 and 420 is 0644; lib/old.so survives because the
    // package does not name it.
    const std::map<std::string, std::string> expected = {
        {"Glimmora", "file:493:new program"},
        {"data.txt", "file:420:new data"},
        {"empty", "dir:493"},
        {"lib", "dir:493"},
        {"lib/new.so", "file:493:new lib"},
        {"lib/old.so", "file:420:old lib"},
        {"share", "dir:493"},
        {"share/doc", "dir:493"},
        {"share/doc/readme.txt", "file:420:read me"},
    };
    EXPECT_EQ(Snapshot(m_dst), expected);
}

TEST_F(ZipPackageTest, HostileOrBrokenArchiveChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(ZipPackageTest&, std::vector<ZipItem>&)> prepare;
        std::string failedEntry;
    };
    // Builds a prepare step that appends a copy of item after the good entries, so failing late
    // shows that earlier entries are undone or never written.
    auto add = [](ZipItem item) {
        return [item](ZipPackageTest&, std::vector<ZipItem>& items) { items.push_back(item); };
    };
    ZipItem badCrc = ZipItem::File("zz-badcrc.txt", "payload");
    badCrc.forceCrc = true;
    badCrc.crc = 0xDEADBEEF;
    badCrc.uncompressedSize = 7;
    // The CRC is true but the size claims 9 bytes for the 7 of payload, so only the size is wrong.
    ZipItem badSize = ZipItem::File("zz-badsize.txt", "payload");
    badSize.forceCrc = true;
    badSize.crc = crc32(0L, reinterpret_cast<const Bytef*>("payload"), 7);
    badSize.uncompressedSize = 9;
    const Case cases[] = {
        {"parent step", add(ZipItem::File("../evil.txt", "x")), "../evil.txt"},
        {"parent step inside", add(ZipItem::File("lib/../../evil.txt", "x")), "lib/../../evil.txt"},
        {"back-slash parent step", add(ZipItem::File("..\\evil.txt", "x")), "..\\evil.txt"},
        {"absolute name", add(ZipItem::File("/tmp/installer-evil.txt", "x")), "/tmp/installer-evil.txt"},
        {"drive", add(ZipItem::File("C:\\evil.txt", "x")), "C:\\evil.txt"},
        {"bad CRC", add(badCrc), "zz-badcrc.txt"},
        {"wrong size", add(badSize), "zz-badsize.txt"},
        {"file and folder", add(ZipItem::File("data.txt/inner", "x")), "data.txt/inner"},
        {"link planted as folder",
         [](ZipPackageTest& t, std::vector<ZipItem>&) {
             // A link to the outside folder stands where share would be created; the first entry
             // under it is the one reported.
             ASSERT_EQ(::symlink(t.m_outside.Path().c_str(), (t.m_dst + "/share").c_str()), 0);
         },
         "share/doc/readme.txt"},
        {"link planted as file",
         [](ZipPackageTest& t, std::vector<ZipItem>&) {
             ::unlink((t.m_dst + "/data.txt").c_str());
             ASSERT_EQ(::symlink((t.m_outside / "secret.txt").c_str(), (t.m_dst + "/data.txt").c_str()), 0);
         },
         "data.txt"},
        {"read-only file",
         [](ZipPackageTest& t, std::vector<ZipItem>&) { ::chmod((t.m_dst + "/data.txt").c_str(), 0444); },
         "data.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Re-running SetUp on the same root restores the program folder, and the unlinks at the
        // end of the loop remove what prepare planted, including a read-only data.txt.
        SetUp();  // a fresh program folder for each case
        std::vector<ZipItem> items = GoodItems();
        c.prepare(*this, items);
        const auto before = Snapshot(m_dst);
        const auto outside = Snapshot(m_outside.Path());
        const ZipPackageResult result = Apply(items);
        // Every case must fail, name its entry, give a reason, report no entries and change
        // nothing inside or outside, and no escaped file may appear.
        EXPECT_NE(result.code, kZipOk);
        EXPECT_EQ(result.failedEntry, c.failedEntry);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(result.entries.empty());
        EXPECT_EQ(Snapshot(m_dst), before);
        EXPECT_EQ(Snapshot(m_outside.Path()), outside);
        EXPECT_FALSE(Exists(m_root / "evil.txt"));
        EXPECT_FALSE(Exists("/tmp/installer-evil.txt"));
        // Undo what prepare planted, for the next case.
        ::unlink((m_dst + "/share").c_str());
        ::unlink((m_dst + "/data.txt").c_str());
    }
}

TEST_F(ZipPackageTest, FailureWhileWritingUndoesEverything) {
    // The archive checks out, but the last file cannot be written whole (a file-size limit in a
    // child process stands in for a full disk): earlier files and new folders are undone.
    std::vector<ZipItem> items = GoodItems();
    // 256 KiB exceeds the child's 64 KiB file-size limit, and this entry comes after every other
    // one.
    items.push_back(ZipItem::File("zz-big.bin", std::string(256 * 1024, 'b')));
    const std::string archive = m_root / "package.zip";
    ASSERT_TRUE(WriteZip(archive, items));
    const auto before = Snapshot(m_dst);
    // A child keeps the limit away from the test process; ignoring SIGXFSZ makes the oversize
    // write return an error instead of killing it. The child returns 0 only on the expected
    // failure.
    const int code = testutil::RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CZipExtractor zip;
        if (zip.Open(archive) != kZipOk)
            return 2;
        const ZipPackageResult result = ApplyZipPackage(zip, m_dst);
        return result.code == kZipWriteFailed && result.failedEntry == "zz-big.bin" ? 0 : 1;
    });
    ASSERT_NE(code, -1) << "the extracting child died or hung";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Snapshot(m_dst), before);
}

TEST_F(ZipPackageTest, TruncatedOrDamagedArchiveIsRefused) {
    std::vector<ZipItem> items = GoodItems();
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    items.insert(items.begin(), ZipItem::File("aa-text.txt", text));
    const std::string archive = m_root / "package.zip";
    ASSERT_TRUE(WriteZip(archive, items));
    const std::string bytes = ReadFile(archive);

    // Cutting the file in half drops the central directory at the archive's end, so Open itself
    // fails.
    WriteFile(m_root / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    CZipExtractor truncated;
    EXPECT_NE(truncated.Open(m_root / "truncated.zip"), kZipOk);

    std::string damaged = bytes;
    // Inserted first, the entry's local header starts at offset 0: 30 fixed bytes plus the 11-byte
    // name and no extra field put its data at 41, so bytes 81 to 96 are flipped.
    const size_t data = 30 + std::string("aa-text.txt").size() + 40;  // inside the first entry's data
    for (size_t i = data; i < data + 16; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    WriteFile(m_root / "damaged.zip", damaged);
    const auto before = Snapshot(m_dst);
    CZipExtractor zip;
    // The central directory is intact, so Open succeeds and the damage shows only when inflating.
    ASSERT_EQ(zip.Open(m_root / "damaged.zip"), kZipOk);
    const ZipPackageResult result = ApplyZipPackage(zip, m_dst);
    EXPECT_EQ(result.code, kZipInflateFailed);
    EXPECT_EQ(result.failedEntry, "aa-text.txt");
    EXPECT_EQ(Snapshot(m_dst), before);
}
