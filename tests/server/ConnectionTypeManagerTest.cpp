/*
 * Tests the in-memory CConnectionTypeManager on its own: how names and base folders are
 * normalised, how lookups, updates and removals find a record whatever the case and surrounding
 * whitespace of the name, which fields survive replacing a record, and that callers only ever get
 * copies. The last test drives one manager from four threads to check that every record a reader
 * gets is whole.
 */
#include "server/ConnectionTypeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/StringHelpers.h"

namespace {

// Record names in the order GetConnections gives them, so tests can check positions.
std::vector<std::string> Names(const CConnectionTypeManager& manager) {
    std::vector<std::string> names;
    for (const ConnectionRecord& record : manager.GetConnections())
        names.push_back(record.name);
    return names;
}

}  // namespace

TEST(ConnectionTypeManager, NamesAndFoldersAreNormalised) {
    struct Case {
        std::string site, folder;
        bool remote;
        std::string name, baseDir;
    };
    // Names lose surrounding whitespace of any kind and become lower case; base folders turn
    // backslashes into slashes and gain a trailing slash, except that an empty folder stays empty,
    // for remote and local records alike.
    const Case cases[] = {
        {"  My.Site.COM \t", "\\www\\css", true, "my.site.com", "/www/css/"},
        {"Remote.Example\n", "/www/", true, "remote.example", "/www/"},
        {"remote.empty", "", true, "remote.empty", ""},
        {"\vLocal.Test\f", "/srv/site/", false, "local.test", "/srv/site/"},
        {"local.bare", "/srv/site", false, "local.bare", "/srv/site/"},
        {"local.empty", "", false, "local.empty", ""},
    };
    CConnectionTypeManager manager;
    for (const Case& c : cases) {
        ConnectionRecord record =
            c.remote ? manager.SetFtpConnection(c.site, c.folder, "host", "u", "p", 0, 0, false)
                     : manager.SetLocalConnection(c.site, c.folder);
        EXPECT_EQ(record.name, c.name) << c.site;
        EXPECT_EQ(record.base_dir, c.baseDir) << c.site;
        EXPECT_EQ(record.type, c.remote ? ConnectionRecord::kFtp : ConnectionRecord::kLocal);
        std::string upper = c.name;
        // An upper-cased name with a trailing space still finds the record, so FindConnection
        // normalises its argument the way the setters do.
        auto found = manager.FindConnection(base::ToUpper(upper) + " ");
        ASSERT_TRUE(found) << c.site;
        EXPECT_EQ(*found, record);
    }
    // Lookup needs the whole name, not a suffix of it.
    EXPECT_FALSE(manager.FindConnection("www.my.site.com"));  // another host label is another site
    EXPECT_EQ(manager.GetConnections().size(), std::size(cases));
}

TEST(ConnectionTypeManager, FtpRecordKeepsEveryField) {
    CConnectionTypeManager manager;
    manager.SetFtpConnection("site", "/www", "ftp.site", "alice", "secret", 2121,
                             ConnectionRecord::kProtocolSftp, true);
    auto record = manager.FindConnection("site");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ftp_server, "ftp.site");
    EXPECT_EQ(record->ftp_username, "alice");
    EXPECT_EQ(record->ftp_password, "secret");
    EXPECT_EQ(record->port, 2121);
    EXPECT_EQ(record->protocol, ConnectionRecord::kProtocolSftp);
    EXPECT_TRUE(record->remember);

    // Setting the same site again changes the record in place, under a name that differs in case.
    manager.SetFtpConnection("SITE", "/other", "ftp2", "bob", "pw", 21, ConnectionRecord::kProtocolFtp,
                             false);
    // Still one record: SITE and site name the same entry.
    ASSERT_EQ(manager.GetConnections().size(), 1u);
    EXPECT_EQ(manager.FindConnection("site")->ftp_username, "bob");
}

TEST(ConnectionTypeManager, LocalOverRemoteKeepsPositionAndAccount) {
    CConnectionTypeManager manager;
    manager.SetLocalConnection("first", "/a");
    manager.SetFtpConnection("middle", "/www", "host", "alice", "secret", 990, 1, true);
    manager.SetLocalConnection("last", "/c");

    // Replacing the remote record with a local one under a different case keeps it in second place
    // and zeroes port, protocol and remember, but leaves the FTP server and account fields as they
    // were.
    ConnectionRecord record = manager.SetLocalConnection("Middle", "/srv/middle");
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"first", "middle", "last"}));
    EXPECT_EQ(record.type, ConnectionRecord::kLocal);
    EXPECT_EQ(record.base_dir, "/srv/middle/");
    EXPECT_EQ(record.port, 0);
    EXPECT_EQ(record.protocol, 0);
    EXPECT_FALSE(record.remember);
    EXPECT_EQ(record.ftp_server, "host");
    EXPECT_EQ(record.ftp_username, "alice");
    EXPECT_EQ(record.ftp_password, "secret");
}

TEST(ConnectionTypeManager, RemoveKeepsTheOrderOfTheOthers) {
    CConnectionTypeManager manager;
    for (const char* name : {"a", "b", "c"})
        manager.SetLocalConnection(name, "/x");
    // RemoveConnection returns how many records it removed: 0 for an unknown name, 1 for a name
    // that matches after trimming and lower-casing.
    EXPECT_EQ(manager.RemoveConnection("nothing"), 0);
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(manager.RemoveConnection(" B "), 1);
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(manager.RemoveConnection("b"), 0);
    manager.ClearConnections();
    EXPECT_TRUE(manager.GetConnections().empty());
}

// Callers get copies: changing one changes nothing until it goes back through a setter.
TEST(ConnectionTypeManager, CopiesOutChangesThroughSetters) {
    CConnectionTypeManager manager;
    ConnectionRecord copy = manager.SetFtpConnection("site", "/www/", "host", "alice", "old", 21, 0, true);
    copy.ftp_password = "changed";
    EXPECT_EQ(manager.FindConnection("site")->ftp_password, "old");

    // SetAccount finds the record case-insensitively, returns true and overwrites username,
    // password and remember.
    EXPECT_TRUE(manager.SetAccount("Site", "bob", "new", false));
    auto record = manager.FindConnection("site");
    EXPECT_EQ(record->ftp_username, "bob");
    EXPECT_EQ(record->ftp_password, "new");
    EXPECT_FALSE(record->remember);

    // The settings dialog's edit: type, server, port, protocol and folder; the account stays.
    ConnectionRecord edit = *record;
    edit.ftp_server = "other.host";
    edit.port = 2121;
    edit.protocol = ConnectionRecord::kProtocolFtpsExplicit;
    edit.base_dir = "\\pub";
    edit.ftp_username = "ignored";
    EXPECT_TRUE(manager.UpdateConnection(edit));
    record = manager.FindConnection("site");
    EXPECT_EQ(record->ftp_server, "other.host");
    EXPECT_EQ(record->port, 2121);
    EXPECT_EQ(record->protocol, ConnectionRecord::kProtocolFtpsExplicit);
    EXPECT_EQ(record->base_dir, "/pub/");
    EXPECT_EQ(record->ftp_username, "bob");

    // An update may set type none; the record stays and only its type changes.
    edit.type = ConnectionRecord::kNone;
    EXPECT_TRUE(manager.UpdateConnection(edit));
    EXPECT_EQ(manager.FindConnection("site")->type, ConnectionRecord::kNone);

    // A name the manager does not hold makes UpdateConnection and SetAccount return false without
    // adding a record.
    ConnectionRecord unknown;
    unknown.name = "unknown";
    EXPECT_FALSE(manager.UpdateConnection(unknown));
    EXPECT_FALSE(manager.SetAccount("unknown", "u", "p", true));
    EXPECT_EQ(manager.GetConnections().size(), 1u);
}

// Lookups, changes and removals from several threads at once: every reader sees whole records.
TEST(ConnectionTypeManager, SharedBetweenThreads) {
    CConnectionTypeManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread works on its own site and always stores password i with port i, so a record
        // whose password differs from its port's text would be one read half-written.
        threads.emplace_back([&manager, t] {
            const std::string site = "site" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                manager.SetFtpConnection(site, "/www", "host", "user", std::to_string(i), i, 0, true);
                auto record = manager.FindConnection(site);
                if (record) {
                    EXPECT_EQ(record->ftp_password, std::to_string(record->port));
                }
                // Every third pass removes the site, so lookups also race with removals and may
                // find nothing.
                if (i % 3 == 0)
                    manager.RemoveConnection(site);
                for (const ConnectionRecord& any : manager.GetConnections())
                    EXPECT_EQ(any.ftp_password, std::to_string(any.port));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with four distinct sites, so at most four records remain.
    EXPECT_LE(manager.GetConnections().size(), 4u);
}
