/*
 * Checks the installer's ZIP reader on archives built by WriteZip. Name sanitizing and splitting
 * come first. Then a fixture writes eight entries, opens them with OpenZipArchive and sets an out
 * folder with SetExtractFolder before each test. Tests read entries by index with ReadZipItem, and
 * extract by target name plus entry index. The last tests drive CZipExtractor directly for opening
 * and encrypted entries.
 */
#include "installer/ZipExtractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/installer/TestFolder.h"
#include "tests/installer/ZipBuilder.h"

using namespace installer;
using namespace installer_test;

namespace {

// Counts 100-nanosecond ticks from the FILETIME epoch: the seconds are first shifted by the
// well-known 11644473600-second gap to the Unix epoch, so 0 becomes 116444736000000000.
uint64_t UnixToFileTime(long seconds) {
    return (static_cast<uint64_t>(seconds) + 11644473600ULL) * 10000000ULL;
}

// The DOS date and time the test archives carry: 2020-01-02 03:04:06.
uint64_t ArchiveDosTime() {
    // The DOS date packs year minus 1980, month and day as year<<9 | month<<5 | day, and the time
    // packs hour, minute and seconds halved, so the final 3 matches the 6 seconds WriteZip writes.
    return DosDateTimeToFileTime((40u << 9) | (1u << 5) | 2u, (3u << 11) | (4u << 5) | 3u);
}

struct ZipCloser {
    void operator()(ZipHandle* handle) const { CloseZipArchive(handle); }
};
using ZipPtr = std::unique_ptr<ZipHandle, ZipCloser>;

}  // namespace

// The expected names drop leading separators, drive prefixes and parent steps, let a .. remove the
// part before it, and turn a bare .. into an empty name.
TEST(ZipEntryNameTest, SanitizedNamesStayInsideTheBase) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\x.dll", "x.dll"},
        {"/x.dll", "x.dll"},
        {"..\\x.dll", "x.dll"},
        {"../x.dll", "x.dll"},
        {"C:\\tools\\x.dll", "tools\\x.dll"},
        {"a\\..\\b.txt", "b.txt"},
        {"a/../../b", "b"},
        {"C:../x", "x"},
        {"//srv/share/x", "srv/share/x"},
        {"..", ""},
        {"dir/file.txt", "dir/file.txt"},
    };
    for (const auto& [stored, safe] : cases)
        EXPECT_EQ(SanitizeZipEntryName(stored), safe) << stored;
}

TEST(ZipEntryNameTest, NamesThatWouldLeaveTheFolderAreRefused) {
    TempFolder base;
    // The embedded NUL needs the explicit length of 3 to survive; empty, ./ and // are refused
    // because no part remains.
    const std::string refused[] = {"../x",   "/etc/x",   "\\x",  "C:\\x",
                                   "a/../b", "a\\..\\b", "a/..", std::string("x\0y", 3),
                                   "",       "./",       "//"};
    for (const std::string& name : refused) {
        std::vector<std::string> parts;
        std::string reason;
        EXPECT_FALSE(SplitZipEntryName(base.Path(), name, parts, &reason)) << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
    std::vector<std::string> parts;
    ASSERT_TRUE(SplitZipEntryName(base.Path(), "a/./b\\c.txt", parts, nullptr));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.txt"}));
}

class ZipExtractorTest : public ::testing::Test {
protected:
    // Entry indices follow the list below: 0 bin/app, 1 ro.txt, 2 docs/, 3 dos.txt, 4 stamped.txt,
    // 5 skipped.txt, 6 truncated.txt, 7 badcrc.txt.
    void SetUp() override {
        ZipItem dos;
        dos.name = "dos.txt";
        dos.data = "dos";
        // A unixMode of 0 makes WriteZip mark the host as MS-DOS, leaving only the DOS attributes.
        dos.unixMode = 0;
        dos.dosAttributes = 0x21;  // read-only, archive
        ZipItem stamped = ZipItem::File("stamped.txt", "stamp");
        stamped.localExtra = ExtraRecord("UT", std::string(1, '\x01') + Le32(1600000000));
        ZipItem skipped = ZipItem::File("skipped.txt", "skip");
        // An unknown 300-byte record comes first, so the reader must step over it by its size;
        // flag 0x03 then carries modification and access times.
        skipped.localExtra = ExtraRecord("ab", std::string(300, 'z')) +
                             ExtraRecord("UT", std::string(1, '\x03') + Le32(1500000000) + Le32(1400000000));
        ZipItem truncated = ZipItem::File("truncated.txt", "cut");
        truncated.localExtra = std::string("UT\xff\xff\x01\x01", 6);  // declares far more than it holds
        ZipItem badCrc = ZipItem::File("badcrc.txt", "payload");
        // Stored uncompressed with this CRC and the true size 7, so only the checksum is wrong.
        badCrc.forceCrc = true;
        badCrc.crc = 0x12345678;
        badCrc.uncompressedSize = 7;
        ASSERT_TRUE(WriteZip(
            m_folder / "test.zip",
            {ZipItem::File("bin/app", "#!/bin/sh\n", 0100755), ZipItem::File("ro.txt", "ro", 0100444),
             ZipItem::Folder("docs/"), dos, stamped, skipped, truncated, badCrc}));
        m_zip.reset(OpenZipArchive(m_folder / "test.zip"));
        ASSERT_TRUE(m_zip);
        ::mkdir((m_folder / "out").c_str(), 0755);
        ASSERT_EQ(SetExtractFolder(m_zip.get(), m_folder / "out"), kZipOk);
    }

    // EXPECT rather than ASSERT because it returns a value; a failure names the index.
    ZipEntry Read(int index) {
        ZipEntry entry;
        EXPECT_EQ(ReadZipItem(m_zip.get(), index, entry), kZipOk) << index;
        return entry;
    }

    TempFolder m_folder;
    TempFolder m_outside;
    ZipPtr m_zip;
};

TEST_F(ZipExtractorTest, IndexMinusOneGivesTheCountAndTheCountIsOutOfRange) {
    // Index -1 puts the entry count in index; valid indices are 0 to 7.
    EXPECT_EQ(Read(-1).index, 8);
    ZipEntry entry;
    EXPECT_EQ(ReadZipItem(m_zip.get(), 8, entry), kZipBadIndex);
    EXPECT_EQ(ReadZipItem(m_zip.get(), -2, entry), kZipBadIndex);
    EXPECT_EQ(ReadZipItem(nullptr, 0, entry), kZipNotArchive);
    EXPECT_EQ(ExtractZipItem(nullptr, "x", 0), kZipNotArchive);
}

TEST_F(ZipExtractorTest, AttributesAndModesFollowTheHost) {
    // Read out of order, so that positioning goes back to the first entry.
    const ZipEntry dos = Read(3);
    // For an MS-DOS host the read-only attribute alone yields mode 0444.
    EXPECT_EQ(dos.attributes, kZipAttrReadOnly | kZipAttrArchive);
    EXPECT_EQ(dos.mode, 0444u);
    const ZipEntry app = Read(0);
    EXPECT_EQ(app.name, "bin/app");
    // Unix entries get the archive attribute here, and read-only when no write bit is set, as
    // ro.txt's 0444 shows.
    EXPECT_EQ(app.attributes, kZipAttrArchive);
    EXPECT_EQ(app.mode, 0755u);
    const ZipEntry ro = Read(1);
    EXPECT_EQ(ro.attributes, kZipAttrReadOnly | kZipAttrArchive);
    EXPECT_EQ(ro.mode, 0444u);
    const ZipEntry folder = Read(2);
    EXPECT_TRUE(folder.attributes & kZipAttrDirectory);
    // 10 is the byte length of the script, newline included.
    EXPECT_EQ(app.uncompressedSize, 10);
}

TEST_F(ZipExtractorTest, TimesComeFromTheDosStampAndTheExtendedTimestamp) {
    const ZipEntry stamped = Read(4);
    // Flag 0x01 gives only the write time; access and creation fall back to the DOS stamp.
    EXPECT_EQ(stamped.writeTime, UnixToFileTime(1600000000));
    EXPECT_EQ(stamped.accessTime, ArchiveDosTime());
    EXPECT_EQ(stamped.creationTime, ArchiveDosTime());
    const ZipEntry skipped = Read(5);  // a 300-byte record before the timestamp is stepped over
    EXPECT_EQ(skipped.writeTime, UnixToFileTime(1500000000));
    EXPECT_EQ(skipped.accessTime, UnixToFileTime(1400000000));
    EXPECT_EQ(skipped.creationTime, ArchiveDosTime());
    const ZipEntry truncated = Read(6);  // the record's bytes are never read past the field
    // The record claims 0xFFFF bytes but the field holds two, so it is ignored.
    EXPECT_EQ(truncated.writeTime, ArchiveDosTime());
    EXPECT_EQ(Read(0).writeTime, ArchiveDosTime());
}

TEST_F(ZipExtractorTest, ExtractedFilesKeepModeAndWriteTime) {
    ASSERT_EQ(ExtractZipItem(m_zip.get(), "bin/app", 0), kZipOk);
    EXPECT_EQ(ReadFile(m_folder / "out/bin/app"), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(m_folder / "out/bin/app"), 0755u);
    ASSERT_EQ(ExtractZipItem(m_zip.get(), "stamped.txt", 4), kZipOk);
    struct stat st {};
    ASSERT_EQ(::stat((m_folder / "out/stamped.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
    // The folder entry at index 2, named without its slash, yields an empty folder.
    ASSERT_EQ(ExtractZipItem(m_zip.get(), "docs", 2), kZipOk);
    EXPECT_EQ(Snapshot(m_folder / "out/docs").size(), 0u);
    EXPECT_TRUE(Exists(m_folder / "out/docs"));
    // Extracting again replaces the file.
    WriteFile(m_folder / "out/bin/app", "old", 0755);
    ASSERT_EQ(ExtractZipItem(m_zip.get(), "bin/app", 0), kZipOk);
    EXPECT_EQ(ReadFile(m_folder / "out/bin/app"), "#!/bin/sh\n");
}

TEST_F(ZipExtractorTest, RefusedTargetsLeaveEverythingAsItWas) {
    // Prepared targets: a read-only file, a link where a file goes and a link where the bin folder
    // goes, both pointing outside.
    WriteFile(m_folder / "out/ro.txt", "old", 0444);
    WriteFile(m_outside / "secret.txt", "secret");
    ASSERT_EQ(::symlink((m_outside / "secret.txt").c_str(), (m_folder / "out/stamped.txt").c_str()), 0);
    ASSERT_EQ(::symlink(m_outside.Path().c_str(), (m_folder / "out/bin").c_str()), 0);
    const auto before = Snapshot(m_folder / "out");

    EXPECT_EQ(ExtractZipItem(m_zip.get(), "ro.txt", 1), kZipNoFile);             // read-only file
    EXPECT_EQ(ExtractZipItem(m_zip.get(), "stamped.txt", 4), kZipNoFile);        // link as the file
    EXPECT_EQ(ExtractZipItem(m_zip.get(), "bin/app", 0), kZipNoFile);            // link as a folder
    EXPECT_EQ(ExtractZipItem(m_zip.get(), "../escaped.txt", 4), kZipNoFile);     // a name that leaves
    EXPECT_EQ(ExtractZipItem(m_zip.get(), "badcrc.txt", 7), kZipInflateFailed);  // damaged data

    // Every refusal leaves out and the outside folder as snapshotted; 420 is 0644 in decimal.
    EXPECT_EQ(Snapshot(m_folder / "out"), before);
    EXPECT_EQ(Snapshot(m_outside.Path()),
              (std::map<std::string, std::string>{{"secret.txt", "file:420:secret"}}));
    EXPECT_FALSE(Exists(m_folder / "escaped.txt"));
}

TEST(ZipExtractorOpenTest, OpeningTwiceAndOpeningGarbageFail) {
    TempFolder folder;
    WriteFile(folder / "junk.zip", "this is not an archive");
    EXPECT_EQ(OpenZipArchive(folder / "junk.zip"), nullptr);
    EXPECT_EQ(OpenZipArchive(folder / "missing.zip"), nullptr);
    ASSERT_TRUE(WriteZip(folder / "one.zip", {ZipItem::File("a.txt", "a")}));
    CZipExtractor zip;
    ASSERT_EQ(zip.Open(folder / "one.zip"), kZipOk);
    EXPECT_EQ(zip.Open(folder / "one.zip"), kZipAlreadyOpen);
    char cwd[4096] = {};
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    // Without SetExtractFolder the folder is the working directory with one trailing slash, not
    // doubled at the root.
    EXPECT_EQ(zip.GetExtractFolder(), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/"));
}

TEST(ZipExtractorOpenTest, EncryptedEntryIsRefused) {
    TempFolder folder;
    ZipItem secret = ZipItem::File("secret.txt", "hidden");
    secret.password = "pw";
    ASSERT_TRUE(WriteZip(folder / "enc.zip", {secret}));
    CZipExtractor zip;
    ASSERT_EQ(zip.Open(folder / "enc.zip"), kZipOk);
    ZipEntry entry;
    ASSERT_EQ(zip.ReadItem(0, entry), kZipOk);
    // Skipped when the writer produced no encrypted entry, as there is nothing to refuse.
    if (!entry.encrypted)
        GTEST_SKIP() << "this minizip writes no encrypted entries";
    ::mkdir((folder / "out").c_str(), 0755);
    zip.SetExtractFolder(folder / "out");
    EXPECT_EQ(zip.ExtractItem("secret.txt", 0), kZipPassword);
    EXPECT_TRUE(Snapshot(folder / "out").empty());
}
