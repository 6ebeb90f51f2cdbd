/*
 * Checks JoinUnderRoot and IsPathUnderFolder against tables of paths, built in a scratch folder
 * that holds real folders and symbolic links. Each refused join must report the expected
 * JoinRefusal reason, leave the output string as it was, and have non-empty reason text. Each
 * accepted join must report None and give the normalised path under the root. IsPathUnderFolder is
 * checked with and without a trailing separator on the folder, through links that stay inside, and
 * through links that lead out.
 */
#include "core/base/ContainedPath.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

using namespace base;
using testutil::TempFolder;

TEST(ContainedPath, RefusalsTable) {
    TempFolder tmp;
    // The tree is "site" with "css" inside it and a sibling "outside"; each link placed in "site"
    // tries a different way for a path to leave it.
    ASSERT_EQ(::mkdir((tmp / "site").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "outside").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "site/css").c_str(), 0755), 0);
    const std::string root = tmp / "site";
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (root + "/out").c_str()), 0);
    // A relative link target is resolved from the link's own folder, so from site/css "../../"
    // climbs to the scratch folder and then goes into outside.
    ASSERT_EQ(::symlink("../../outside/x.css", (root + "/css/up.css").c_str()), 0);
    // The folder "nowhere" is never created, so this link dangles.
    ASSERT_EQ(::symlink((tmp / "nowhere/x").c_str(), (root + "/dangling.css").c_str()), 0);
    ASSERT_EQ(::symlink("/", (root + "/slash").c_str()), 0);

    // Backslash and drive-letter forms are expected to be refused like their slash forms. The
    // explicit length 14 (5 + 1 + 8) keeps the embedded NUL and the climb after it in the string;
    // a plain literal would end at the NUL.
    const std::pair<std::string, JoinRefusal> cases[] = {
        {"../x.css", JoinRefusal::ParentStep},
        {"css/../../x.css", JoinRefusal::ParentStep},
        {"css/..", JoinRefusal::ParentStep},
        {"css\\..\\..\\x.css", JoinRefusal::ParentStep},
        {"/etc/passwd", JoinRefusal::Absolute},
        {"\\etc\\passwd", JoinRefusal::Absolute},
        {"C:/Windows/x.css", JoinRefusal::Absolute},
        {"c:x.css", JoinRefusal::Absolute},
        {std::string("a.css\0/../../x", 14), JoinRefusal::Nul},
        {"out/x.css", JoinRefusal::LeadsOutside},  // a linked folder that leads out
        {"out", JoinRefusal::LeadsOutside},
        {"css/up.css", JoinRefusal::LeadsOutside},    // a relative link that climbs out
        {"dangling.css", JoinRefusal::LeadsOutside},  // a link to nowhere would create outside
        {"slash/etc/passwd", JoinRefusal::LeadsOutside},
    };
    for (const auto& [rel, why] : cases) {
        // Seeding the output with a marker lets the test check that a refused join writes nothing
        // to it.
        std::string joined = "unchanged";
        // Starting from None shows that the refusal reason is actually written.
        JoinRefusal refusal = JoinRefusal::None;
        EXPECT_FALSE(JoinUnderRoot(root, rel, joined, &refusal)) << rel;
        EXPECT_EQ(refusal, why) << rel;
        EXPECT_EQ(joined, "unchanged") << rel;
        EXPECT_STRNE(JoinRefusalText(refusal), "");
    }
    std::string joined;
    JoinRefusal refusal = JoinRefusal::None;
    // An empty root has its own reason, separate from the other refusals.
    EXPECT_FALSE(JoinUnderRoot("", "a.css", joined, &refusal));
    EXPECT_EQ(refusal, JoinRefusal::EmptyRoot);
}

TEST(ContainedPath, AcceptedPathsTable) {
    TempFolder tmp;
    const std::string root = tmp / "site";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/alias").c_str()), 0);
    // This link target passes through "..", but it resolves back to real, so the path ends inside
    // the root and is accepted.
    ASSERT_EQ(::symlink("real/../real", (root + "/alias2").c_str()), 0);

    // The expected outputs show the normalisation: "." components and doubled slashes go, a
    // trailing slash is kept, and an empty relative path gives the root with its separator.
    const std::pair<std::string, std::string> cases[] = {
        {"a.css", root + "/a.css"},
        {"css/main.css", root + "/css/main.css"},
        {"./css//x/./y.css", root + "/css/x/y.css"},
        {"new/folder/", root + "/new/folder/"},
        {"..x/...css", root + "/..x/...css"},    // dots that are not a ".." component
        {"alias/a.css", root + "/alias/a.css"},  // a link that stays inside
        {"alias2/a.css", root + "/alias2/a.css"},
        {"Mixed Case/ä.css", root + "/Mixed Case/ä.css"},
        {"", root + "/"},
        {"site:8080/a.css", root + "/site:8080/a.css"},
    };
    for (const auto& [rel, want] : cases) {
        std::string joined;
        // Seeding with a refusal value shows that success resets the reason to None.
        JoinRefusal refusal = JoinRefusal::ParentStep;
        EXPECT_TRUE(JoinUnderRoot(root, rel, joined, &refusal)) << rel;
        EXPECT_EQ(refusal, JoinRefusal::None) << rel;
        EXPECT_EQ(joined, want) << rel;
    }
    // A root given with its '/' and a root that does not exist yet.
    std::string joined;
    // A root that already ends in '/' gives no doubled separator.
    EXPECT_TRUE(JoinUnderRoot(root + "/", "a.css", joined));
    EXPECT_EQ(joined, root + "/a.css");
    // cache/srv does not exist, yet the join succeeds; the ".." step is still refused in it.
    EXPECT_TRUE(JoinUnderRoot(tmp / "cache/srv", "a/b.css", joined));
    EXPECT_EQ(joined, tmp / "cache/srv/a/b.css");
    EXPECT_FALSE(JoinUnderRoot(tmp / "cache/srv", "../b.css", joined));
}

TEST(ContainedPath, PathsMustLieUnderTheFolder) {
    TempFolder tmp;
    TempFolder outside;
    // site ends in '/', so substr(0, size - 1) below gives the same folder without its separator.
    const std::string site = tmp / "site/";
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((site + "css").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), (site + "out").c_str()), 0);
    ASSERT_EQ(::symlink((site + "css").c_str(), (site + "in").c_str()), 0);
    struct Case {
        std::string path, folder;
        bool ok;
    };
    // "site2/a.css" shares the text prefix of "site" but lies in another folder, so matching by
    // prefix alone is not enough. The folder itself, an empty folder and a relative path are
    // refused, and "/" as the folder accepts any absolute path.
    const Case cases[] = {
        {site + "css/main.css", site, true},
        {site + "css/main.css", site.substr(0, site.size() - 1), true},
        {site + "in/main.css", site, true},
        {site + "css/../../x.css", site, false},
        {site + "out/x.css", site, false},
        {site.substr(0, site.size() - 1) + "2/a.css", site.substr(0, site.size() - 1), false},
        {site + "css/main.css", "", false},
        {"css/main.css", site, false},
        {site, site, false},
        {"/etc/passwd", "/", true},  // the local session: any file the user opened
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathUnderFolder(c.path, c.folder), c.ok) << c.path << " under " << c.folder;
}
