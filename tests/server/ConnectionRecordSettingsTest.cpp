/*
 * Checks that SaveConnectionRecords and LoadConnectionRecords carry a CConnectionTypeManager's
 * records and folder answers through the "connection_manager" section of a CSettings. Some tests
 * go through a real settings.xml in a per-test temporary folder and compare GetConnections before
 * and after. Others write numbered "connection.N.*" and "file_folder.N.*" keys by hand to pin down
 * how loading fills defaults, stops at gaps and rejects bad ports.
 */
#include "server/ConnectionRecordSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "server/ConnectionTypeManager.h"
#include "tests/support/TempFolder.h"

namespace {

class ConnectionRecordSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if the temporary folder could not be made, before a path is built from an
        // empty folder.
        ASSERT_FALSE(folder.Path().empty());
        path = folder / "settings.xml";
    }
    std::string FileText() { return testutil::ReadFile(path); }

    testutil::TempFolder folder;
    std::string path;
};

}  // namespace

// Records saved through the settings file and loaded into a fresh manager come back as they were;
// an account that is not remembered stays out of the file, and so does a record of type none.
TEST_F(ConnectionRecordSettingsTest, RoundTripThroughTheSettingsFile) {
    CConnectionTypeManager saved;
    // Seven records in this order: one local, four remembered FTP sites with protocols 0 to 3 and
    // ports 2100 to 2103, one site whose account is not remembered, and one turned into type none.
    saved.SetLocalConnection("Local.Site", "/srv/site");
    for (int protocol = 0; protocol < 4; ++protocol)
        saved.SetFtpConnection("remote" + std::to_string(protocol) + ".site", "/www",
                               "host" + std::to_string(protocol), "user" + std::to_string(protocol),
                               "s3cr3t-" + std::to_string(protocol), 2100 + protocol, protocol, true);
    saved.SetFtpConnection("forgotten.site", "\\pub", "ftp.forgotten", "nobody", "hidden-pw", 0, 0, false);
    // The setter returns a copy, so the type change reaches the manager only through
    // UpdateConnection.
    ConnectionRecord none = saved.SetLocalConnection("none.site", "/none");
    none.type = ConnectionRecord::kNone;
    saved.UpdateConnection(none);

    {
        CSettings settings;
        SaveConnectionRecords(settings, saved);
        ASSERT_TRUE(settings.Save(path));
    }
    const std::string text = FileText();
    // No password, the name user1 and no part of the forgotten account appears as plain text, yet
    // the comparison after loading expects the remembered usernames and passwords back, so they
    // are kept in another form.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text.find("user1"), std::string::npos);
    EXPECT_EQ(text.find("nobody"), std::string::npos);
    EXPECT_EQ(text.find("hidden-pw"), std::string::npos);

    CSettings settings;
    ASSERT_TRUE(settings.Load(path));
    CConnectionTypeManager loaded;
    LoadConnectionRecords(settings, loaded);

    // Expected: the seven saved records minus the last one of type none, with the forgotten site,
    // now last, coming back without username and password.
    std::vector<ConnectionRecord> expected = saved.GetConnections();
    expected.pop_back();  // type none is not loaded again
    expected.back().ftp_username.clear();
    expected.back().ftp_password.clear();
    EXPECT_EQ(loaded.GetConnections(), expected);

    // Saving again writes the same section.
    CSettings again;
    SaveConnectionRecords(again, loaded);
    // Six records: the local one, four remembered FTP sites and the forgotten one.
    EXPECT_EQ(again.GetString(again.GetSection("connection_manager"), "count", ""), "6");
    // connection.2 is remote1.site with protocol 1, written under this protocol name.
    EXPECT_EQ(again.GetString(again.GetSection("connection_manager"), "connection.2.ftp_protocol", ""),
              "ftp-implict-ssl");
}

// Loading adds to records already held: a stored name that matches one after lower-casing replaces
// it in place, missing fields take defaults, and index 3 has no server, so loading ends there
// although count says 5.
TEST_F(ConnectionRecordSettingsTest, LoadingFillsDefaultsAndStopsAtAMissingName) {
    CSettings settings;
    CSettingsSection* section = settings.GetSection("connection_manager");
    settings.SetLong(section, "count", 5);
    settings.SetString(section, "connection.0.server", "Old.Protocol");
    settings.SetString(section, "connection.0.type", "ftp");
    settings.SetString(section, "connection.0.ftp_protocol", "ftp-ssl");
    settings.SetString(section, "connection.1.server", "odd.protocol");
    settings.SetString(section, "connection.1.type", "ftp");
    settings.SetString(section, "connection.1.ftp_protocol", "gopher");
    settings.SetString(section, "connection.1.ftp_password", "pw");
    settings.SetString(section, "connection.2.server", "unknown.type");
    // A record stored with type None does not end up in the manager.
    settings.SetString(section, "connection.2.type", "None");
    settings.SetString(section, "connection.4.server", "after.the.gap");
    settings.SetString(section, "connection.4.type", "local");

    CConnectionTypeManager manager;
    manager.SetLocalConnection("kept.site", "/kept");
    manager.SetLocalConnection("old.protocol", "/was/local");
    LoadConnectionRecords(settings, manager);

    std::vector<ConnectionRecord> records = manager.GetConnections();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "kept.site");
    const ConnectionRecord& first = records[1];
    EXPECT_EQ(first.name, "old.protocol");
    EXPECT_EQ(first.type, ConnectionRecord::kFtp);
    // The stored text ftp-ssl loads as implicit FTPS, while an unknown protocol such as gopher
    // falls back to plain FTP below.
    EXPECT_EQ(first.protocol, ConnectionRecord::kProtocolFtpsImplicit);
    EXPECT_EQ(first.ftp_server, "Old.Protocol");  // defaults to the stored name
    // With no stored port the record takes 21, and with no stored password it is not remembered.
    EXPECT_EQ(first.port, 21);
    EXPECT_FALSE(first.remember);
    EXPECT_EQ(records[2].name, "odd.protocol");
    EXPECT_EQ(records[2].protocol, ConnectionRecord::kProtocolFtp);
    EXPECT_TRUE(records[2].remember);  // a stored password means a remembered account
}

// A stored port that is no port never reaches a connect (70000 would reach port 4464): the
// record takes the protocol's default, and the caller hears of it.
TEST_F(ConnectionRecordSettingsTest, PortsOutsideOneTo65535AreNotUsed) {
    // Each case: the stored port text, the port the record should end with, and whether a
    // replacement is reported; 0 stays 0 unreported, and both ends of 1 to 65535 are kept.
    const struct {
        const char* stored;
        int port;
        bool told;
    } cases[] = {{"70000", 0, true}, {"-5", 0, true},     {"65536", 0, true},
                 {"0", 0, false},    {"990", 990, false}, {"65535", 65535, false}};
    for (const auto& c : cases) {
        CSettings settings;
        CSettingsSection* section = settings.GetSection("connection_manager");
        settings.SetLong(section, "count", 1);
        settings.SetString(section, "connection.0.server", "ftp.site");
        settings.SetString(section, "connection.0.type", "ftp");
        settings.SetString(section, "connection.0.ftp_port", c.stored);
        CConnectionTypeManager manager;
        std::vector<std::string> replaced;
        // The third argument collects one message per replaced port, naming the stored text and
        // the site.
        LoadConnectionRecords(settings, manager, &replaced);
        ASSERT_TRUE(manager.FindConnection("ftp.site")) << c.stored;
        EXPECT_EQ(manager.FindConnection("ftp.site")->port, c.port) << c.stored;
        // An assertion, not an expectation, so replaced[0] is never read from an empty vector.
        ASSERT_EQ(replaced.size(), c.told ? 1u : 0u) << c.stored;
        if (c.told) {
            EXPECT_NE(replaced[0].find(c.stored), std::string::npos) << replaced[0];
            EXPECT_NE(replaced[0].find("ftp.site"), std::string::npos) << replaced[0];
        }
    }
}

// Loading stops at the first index with no server, even at index 0 and although count is 2, so the
// complete record at index 1 is never loaded.
TEST_F(ConnectionRecordSettingsTest, FirstRecordWithoutNameLoadsNothing) {
    CSettings settings;
    CSettingsSection* section = settings.GetSection("connection_manager");
    settings.SetLong(section, "count", 2);
    settings.SetString(section, "connection.0.type", "local");
    settings.SetString(section, "connection.1.server", "complete.site");
    settings.SetString(section, "connection.1.type", "local");
    settings.SetString(section, "connection.1.base_dir", "/srv");
    CConnectionTypeManager manager;
    LoadConnectionRecords(settings, manager);
    EXPECT_TRUE(manager.GetConnections().empty());
}

// The user's answers on folders of pages opened from files are kept beside the records: they come
// back after a save and a load, and neither they nor the records disturb each other.
TEST_F(ConnectionRecordSettingsTest, FileFolderAnswersRoundTripBesideTheRecords) {
    CConnectionTypeManager saved;
    saved.SetLocalConnection("local.site", "/srv/site");
    saved.SetFtpConnection("remote.site", "/www", "host", "user", "pw", 2121, 3, true);
    saved.SetFolderAccess("file:///home/u/site", true);
    // A base holding markup characters and quotes must survive the write to and read from the XML
    // file.
    saved.SetFolderAccess("file:///tmp/<a & \"b\">", false);
    saved.SetFolderAccess("file:///home/u/other", false);
    saved.SetFolderAccess("file:///home/u/other", true);  // changed in place
    {
        CSettings settings;
        SaveConnectionRecords(settings, saved);
        ASSERT_TRUE(settings.Save(path));
    }
    CSettings settings;
    ASSERT_TRUE(settings.Load(path));
    // count covers only the two records, not the folder answers.
    EXPECT_EQ(settings.GetString(settings.GetSection("connection_manager"), "count", ""), "2");

    CConnectionTypeManager loaded;
    // Loaded answers are added after one already held, not in place of it.
    loaded.SetFolderAccess("file:///kept", false);
    LoadConnectionRecords(settings, loaded);
    EXPECT_EQ(loaded.GetConnections(), saved.GetConnections());
    using Answers = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(loaded.GetFolderAccessList(), (Answers{{"file:///kept", false},
                                                     {"file:///home/u/site", true},
                                                     {"file:///tmp/<a & \"b\">", false},
                                                     {"file:///home/u/other", true}}));
    using Access = CConnectionTypeManager::FolderAccess;
    EXPECT_EQ(loaded.GetFolderAccess("file:///home/u/site"), Access::kAllowed);
    EXPECT_EQ(loaded.GetFolderAccess("file:///tmp/<a & \"b\">"), Access::kRefused);
    // Lookups match the stored base exactly: a subfolder or a base differing in case has no
    // answer.
    EXPECT_EQ(loaded.GetFolderAccess("file:///home/u/site/css"), Access::kUnasked);
    EXPECT_EQ(loaded.GetFolderAccess("file:///HOME/u/site"), Access::kUnasked);

    // Records alone write the section as before; an answer without its flag is a refusal.
    CSettings plain;
    CConnectionTypeManager recordsOnly;
    recordsOnly.SetLocalConnection("local.site", "/srv/site");
    SaveConnectionRecords(plain, recordsOnly);
    // A manager without folder answers writes no file_folder.count key, so the default comes back.
    EXPECT_EQ(plain.GetString(plain.GetSection("connection_manager"), "file_folder.count", "none"), "none");
    CSettingsSection* section = plain.GetSection("connection_manager");
    // By hand: entry 0 has a base but no allowed flag, entry 1 is missing, so loading stops there
    // and entry 2 is not read.
    plain.SetLong(section, "file_folder.count", 3);
    plain.SetString(section, "file_folder.0.base", "file:///no/flag");
    plain.SetString(section, "file_folder.2.base", "file:///after/the/gap");
    plain.SetLong(section, "file_folder.2.allowed", 1);
    CConnectionTypeManager partial;
    LoadConnectionRecords(plain, partial);
    EXPECT_EQ(partial.GetFolderAccessList(), (Answers{{"file:///no/flag", false}}));
    // The folder keys leave the loaded records as in the records-only manager.
    EXPECT_EQ(partial.GetConnections(), recordsOnly.GetConnections());
}
