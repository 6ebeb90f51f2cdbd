// Where a watcher's report of a change lands in the session's site.
#include "server/SessionFileChanges.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionFileChangesTest, ChangeIsResolvedUnderTheSessionsFolder) {
    struct Case {
        const char* folder;
        const char* name;
        const char* relativeFolder;  // as the folder map gave it
        const char* root;
        bool lands;
        const char* full;
        const char* relative;
    } cases[] = {
        {"/srv/site/css/", "main.css", "css/", "/srv/site/", true, "/srv/site/css/main.css", "/css/main.css"},
        {"/srv/site/", "root.css", "./", "/srv/site/", true, "/srv/site/root.css", "/root.css"},
        // Files opened on this computer: mapped by their absolute folder under "/".
        {"/home/u/", "a.css", "home/u/", "/", true, "/home/u/a.css", "/home/u/a.css"},
        // The folder the watcher named is not where the map leads.
        {"/srv/other/", "main.css", "css/", "/srv/site/", false, "", ""},
        {"/srv/", "main.css", "../", "/srv/site/", false, "", ""},
        {"/srv/site/css/", "x/main.css", "css/", "/srv/site/", false, "", ""},
        {"/srv/site/css/", "main.css", "css/", "", false, "", ""},  // the worker found no folder yet
    };
    for (const Case& c : cases) {
        const auto change = SessionFileChanges::Resolve(c.folder, c.name, c.relativeFolder, c.root);
        ASSERT_EQ(change.has_value(), c.lands) << c.folder << c.name;
        if (!change)
            continue;
        EXPECT_EQ(change->full, c.full);
        EXPECT_EQ(change->relative, c.relative);
        EXPECT_EQ("/" + change->relativeFolder + c.name, c.relative);
    }
}

}  // namespace
