/*
 * Tests the model behind an editable path box without any window. FileEditLogic::Rebuild parses
 * typed text under a set of kFec flags into a folder part and a list of entries. GetStartPosition,
 * AtEnd and GetNextPathName then walk those entries as full paths. Static helpers turn dropped
 * items and selections into text, find the nearest existing folder, set or clear a folder's
 * trailing slash, and lay out the dots of a button of a given size.
 */
#include "controls/model/FileEditLogic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

using namespace controls;

// Exactly one of kFecFolder, kFecOpen and kFecSave must be set. kFecMultiple, kFecWildcards and
// the tip flags only add to that mode, so 0 and kFecMultiple alone both fail.
TEST(FileEditLogicTest, FlagCombinations) {
    struct Case {
        int flags;
        bool valid;
    } cases[] = {
        {kFecFolder, true},
        {kFecOpen, true},
        {kFecSave, true},
        {kFecOpen | kFecMultiple | kFecWildcards, true},
        {kFecFolder | kFecButtonTip | kFecEditTip, true},
        {0, false},
        {kFecMultiple, false},
        {kFecFolder | kFecOpen, false},
        {kFecFolder | kFecSave, false},
        {kFecOpen | kFecSave, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, FileEditLogic::ValidFlags(c.flags)) << std::hex << c.flags;
}

TEST(FileEditLogicTest, PathListOfTheText) {
    testutil::TempFolder folder;
    // Relative text is resolved against the process's current folder, so the expected paths are
    // built from it at run time.
    const std::string cwd = std::filesystem::current_path().string();
    // FolderPart and Entries are what Rebuild keeps, and full is what the position walk yields. In
    // the first case the blank entry before ';' is skipped, the trailing slash is dropped and
    // 'junk' is ignored, since a folder takes one entry only. '/a/../b/./c' normalises to '/b/c'.
    struct Case {
        std::string text;
        int flags;
        std::string folderPart;
        std::vector<std::string> entries;
        std::vector<std::string> full;
    } cases[] = {
        {" ;/tmp/x/ ; junk", kFecFolder, "", {"/tmp/x"}, {"/tmp/x"}},
        {"/tmp/x", kFecFolder | kFecTrailingSlash, "", {"/tmp/x/"}, {"/tmp/x/"}},
        {"/", kFecFolder, "", {"/"}, {"/"}},
        {"/a/../b/./c", kFecFolder, "", {"/b/c"}, {"/b/c"}},
        {"sub", kFecFolder, "", {cwd + "/sub"}, {cwd + "/sub"}},
        {"/d/a.css; b.css ;/e/c.css",
         kFecOpen | kFecMultiple,
         "/d/",
         {"a.css", "b.css", "/e/c.css"},
         {"/d/a.css", "/d/b.css", "/e/c.css"}},
        {"/d/a.css; b.css", kFecOpen, "/d/", {"a.css"}, {"/d/a.css"}},
        {"/d/a.css;/d/sub/b.css",
         kFecSave | kFecMultiple,
         "/d/",
         {"a.css", "sub/b.css"},
         {"/d/a.css", "/d/sub/b.css"}},
        {"", kFecOpen, "", {}, {}},
    };
    // For open and save, the first entry's folder becomes the folder part ('/d/'). Entries under
    // it stay relative to it ('sub/b.css') and others stay absolute ('/e/c.css'). Without
    // kFecMultiple only the first entry survives, and empty text gives neither a folder part nor
    // entries.
    for (const Case& c : cases) {
        FileEditLogic logic;
        logic.Rebuild(c.text, c.flags);
        EXPECT_EQ(c.folderPart, logic.FolderPart()) << c.text;
        EXPECT_EQ(c.entries, logic.Entries()) << c.text;
        std::vector<std::string> full;
        // The walk joins the folder part to each relative entry, so '/d/' plus 'b.css' gives
        // '/d/b.css', while '/e/c.css' comes back unchanged. An empty list is at its end from the
        // start.
        for (size_t pos = logic.GetStartPosition(); !logic.AtEnd(pos);)
            full.push_back(logic.GetNextPathName(pos));
        EXPECT_EQ(c.full, full) << c.text;
    }
}

// With kFecWildcards a pattern is replaced by the matching regular files in its folder, sorted by
// name. '.hidden.css' is not matched by '*.css', and the folder 'x.css' is skipped.
TEST(FileEditLogicTest, WildcardsExpandToSortedFiles) {
    testutil::TempFolder folder;
    for (const char* name : {"z.css", "a.css", "m.css", "notes.txt", ".hidden.css"})
        ASSERT_TRUE(testutil::WriteFile(folder / name, "x"));
    ASSERT_EQ(0, ::mkdir((folder / "x.css").c_str(), 0755));  // a folder never matches
    // The folder path is followed directly by a pattern, and every case expects it back as the
    // folder part, even when nothing matches.
    const std::string base = folder.Path();
    // Several patterns keep their own order: '?.css' yields its three one-letter names before 'n*'
    // adds 'notes.txt'. Without kFecMultiple only the first match, 'a.css', is kept.
    struct Case {
        std::string text;
        int flags;
        std::vector<std::string> entries;
    } cases[] = {
        {base + "*.css", kFecOpen | kFecWildcards | kFecMultiple, {"a.css", "m.css", "z.css"}},
        {base + "*.css", kFecOpen | kFecWildcards, {"a.css"}},
        {base + "?.css;n*",
         kFecOpen | kFecWildcards | kFecMultiple,
         {"a.css", "m.css", "z.css", "notes.txt"}},
        {base + "*.css", kFecOpen | kFecMultiple, {"*.css"}},  // without the flag: as typed
        {base + "*.none", kFecOpen | kFecWildcards, {}},
    };
    for (const Case& c : cases) {
        FileEditLogic logic;
        logic.Rebuild(c.text, c.flags);
        EXPECT_EQ(base, logic.FolderPart()) << c.text;
        EXPECT_EQ(c.entries, logic.Entries()) << c.text;
    }
}

// A folder or a single open takes the first dropped item only. Otherwise the items are joined with
// '; ', each written relative to the first item's folder when inside it ('sub/b') and in full when
// not ('/e/c'). kFecSave joins both items here even without kFecMultiple.
TEST(FileEditLogicTest, DroppedItemsSelectionsAndStartFolders) {
    struct Case {
        std::vector<std::string> items;
        int flags;
        std::string text;
    } drops[] = {
        {{"/d/a", "/d/b", "/e/c"}, kFecFolder, "/d/a"},
        {{"/d/a", "/d/b"}, kFecOpen, "/d/a"},
        {{"/d/a", "/d/b", "/e/c"}, kFecOpen | kFecMultiple, "/d/a; b; /e/c"},
        {{"/d/a", "/d/sub/b"}, kFecSave, "/d/a; sub/b"},
        {{"/d/A.LNK"}, kFecOpen, "/d/A.LNK"},  // shortcut files are not resolved here
    };
    for (const Case& c : drops)
        EXPECT_EQ(c.text, FileEditLogic::JoinDropped(c.items, c.flags));

    // Unlike JoinDropped, FormatSelection keeps only the file name of each later item, so '/e/c'
    // becomes 'c'. An empty selection gives empty text.
    EXPECT_EQ("/d/a; b; c", FileEditLogic::FormatSelection({"/d/a", "/d/b", "/e/c"}));
    EXPECT_EQ("", FileEditLogic::FormatSelection({}));

    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "fx/file.txt", "x"));
    // The search climbs from the given path to the first folder that exists and returns it with a
    // trailing slash. An existing file gives its folder, and when nothing below the root exists
    // the result is '/'.
    EXPECT_EQ(folder / "fx/", FileEditLogic::NearestExistingFolder(folder / "fx/no/such/file"));
    EXPECT_EQ(folder / "fx/", FileEditLogic::NearestExistingFolder(folder / "fx/file.txt"));
    EXPECT_EQ(folder / "fx/", FileEditLogic::NearestExistingFolder(folder / "fx"));
    EXPECT_EQ("/", FileEditLogic::NearestExistingFolder("/no-such-folder-here/x"));

    // All trailing slashes are removed, and one is added back only with kFecTrailingSlash. The
    // root '/' is never emptied.
    EXPECT_EQ("/srv/site", FileEditLogic::ApplyFolderSlash("/srv/site//", kFecFolder));
    EXPECT_EQ("/srv/site/", FileEditLogic::ApplyFolderSlash("/srv/site", kFecFolder | kFecTrailingSlash));
    EXPECT_EQ("/", FileEditLogic::ApplyFolderSlash("/", kFecFolder));
}

// Each case gives whether dots are drawn, their diameter, their spacing, and their left and top.
// Pressing moves them one pixel right and down (3,10 to 4,11). A button too small in either
// direction draws none.
TEST(FileEditLogicTest, DotsOfTheButton) {
    struct Case {
        int width, height;
        bool pressed;
        FileEditLogic::Dots dots;
    } cases[] = {
        {16, 20, false, {true, 1, 4, 3, 10}},  // a multiple of 4: one further left
        {16, 20, true, {true, 1, 4, 4, 11}},  {20, 25, false, {true, 2, 5, 4, 11}},
        {22, 25, false, {true, 2, 5, 6, 11}}, {10, 12, false, {true, 1, 2, 3, 6}},
        {2, 2, false, {false, 0, 0, 0, 0}},   {20, 2, false, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const FileEditLogic::Dots dots = FileEditLogic::DotLayout(c.width, c.height, c.pressed);
        EXPECT_EQ(c.dots.drawn, dots.drawn) << c.width << "x" << c.height;
        EXPECT_EQ(c.dots.diameter, dots.diameter) << c.width << "x" << c.height;
        EXPECT_EQ(c.dots.spacing, dots.spacing) << c.width << "x" << c.height;
        EXPECT_EQ(c.dots.left, dots.left) << c.width << "x" << c.height;
        EXPECT_EQ(c.dots.top, dots.top) << c.width << "x" << c.height;
    }
    // Full red weighs well under a third of white's grey.
    EXPECT_EQ(76, FileEditLogic::GreyOf(255, 0, 0));
    EXPECT_EQ(255, FileEditLogic::GreyOf(255, 255, 255));
}
