/*
 * Tests the settings model against a fake host and a real connection manager. They cover the
 * preselected update interval, which rows each connection type shows, and which rows allow a
 * delete. They also check that edits stay in the model until Apply, and that Apply writes only the
 * fields the user changed over records changed meanwhile. Port and option ranges, the restarts
 * Apply asks of the host, and delete with its confirmation are tested too. Row and General build
 * the descriptors the model is addressed with: a record name plus a target and a value kind.
 */
#include "shell/model/GlimmoraSettingsModel.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/shell/FakeHosts.h"

namespace {

using shelltest::FakeSettingsHost;
using Info = _PROPERTY_INFO;

// Two sites: one on an FTP server, one in a local folder.
class SettingsModelTest : public ::testing::Test {
protected:
    // Each test starts from two records: ftp.site, with base folder /www/, server, account, port
    // 2121, SFTP and remember set, and local.site, with its folder.
    void SetUp() override {
        m_connections.SetFtpConnection("ftp.site", "/www/", "ftp.example.test", "ann", "secret", 2121,
                                       ConnectionRecord::kProtocolSftp, true);
        m_connections.SetLocalConnection("local.site", "/home/ann/site/");
    }

    // Only the type target gets the connection-type role; every other target of a record is a
    // field row. The model finds the record by the name in record.
    static Info Row(const std::string& record, Info::Target target, Info::Kind kind) {
        Info info;
        info.role = target == Info::kType ? Info::kConnectionType : Info::kConnectionField;
        info.record = record;
        info.kind = kind;
        info.target = target;
        return info;
    }
    // General rows name no record. The update interval is a choice from a list, while the ports
    // are plain unsigned numbers.
    static Info General(Info::Target target) {
        Info info;
        info.kind = target == Info::kUpdateInterval ? Info::kOption : Info::kUnsigned;
        info.target = target;
        return info;
    }

    // The fake host logs the calls the model makes, such as "save", in calls. Tests compare that
    // log.
    FakeSettingsHost m_host;
    CConnectionTypeManager m_connections;
};

// The shown entry is the last one whose value is not above the stored one. For example, 3 shows
// "Every Second Day" and 27 shows "Every 3 Weeks", so OK writes 2 and 21. A value below every
// entry, such as INT32_MIN, shows the first entry, "Never", so OK writes -1.
TEST(SettingsIntervals, StoredIntervalPreselectsTheLastEntryNotAboveItAndOkWritesTheTableValue) {
    const struct {
        int32_t stored;
        const char* shown;
        int32_t written;
    } cases[] = {
        {-1, "Never", -1},          {0, "Every Session", 0},  {1, "Every Day", 1},
        {3, "Every Second Day", 2}, {7, "Every Week", 7},     {27, "Every 3 Weeks", 21},
        {28, "Every Month", 28},    {100, "Every Month", 28}, {INT32_MIN, "Never", -1},
    };
    for (const auto& c : cases) {
        // A fresh host and manager for each case mean Apply writes only this case's interval.
        FakeSettingsHost host;
        host.interval = c.stored;
        CConnectionTypeManager connections;
        CGlimmoraSettingsModel model(host, connections);
        const Info row = model.GeneralRows()[0];
        // For an option row, GetNumber gives an index into Intervals(), not the stored interval
        // itself.
        EXPECT_STREQ(CGlimmoraSettingsModel::Intervals()[model.GetNumber(row)].text, c.shown) << c.stored;
        model.Apply();
        EXPECT_EQ(host.interval, c.written) << c.stored;
    }
}

TEST(SettingsRows, EachConnectionTypeShowsItsRows) {
    const struct {
        int type;
        std::vector<std::string> labels;
    } cases[] = {
        {ConnectionRecord::kFtp, {"FTP Server", "FTP Port", "Protocol Type", "Remote Path"}},
        {ConnectionRecord::kLocal, {"Local Path"}},
        {ConnectionRecord::kNone, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        // ConnectionRows is static and depends only on the type. An FTP record gets four rows, a
        // local one gets one, and kNone gets none.
        for (const Info& row : CGlimmoraSettingsModel::ConnectionRows("a.site", c.type)) {
            labels.push_back(row.label);
            EXPECT_EQ(row.role, Info::kConnectionField);
            EXPECT_EQ(row.record, "a.site");
        }
        EXPECT_EQ(labels, c.labels) << c.type;
    }
}

TEST(SettingsRows, DeleteConnectionIsEnabledOnlyOnAConnectionsRows) {
    Info general;
    Info group{Info::kServerGroup, "a.site", Info::kNone, Info::kNoTarget, "Server: a.site", ""};
    Info type = group;
    type.role = Info::kConnectionType;
    Info field = group;
    field.role = Info::kConnectionField;
    // CanDelete refuses a null pointer and a general row. Any row that names a record, whatever
    // its role, allows a delete.
    EXPECT_FALSE(CGlimmoraSettingsModel::CanDelete(nullptr));
    EXPECT_FALSE(CGlimmoraSettingsModel::CanDelete(&general));
    EXPECT_TRUE(CGlimmoraSettingsModel::CanDelete(&group));
    EXPECT_TRUE(CGlimmoraSettingsModel::CanDelete(&type));
    EXPECT_TRUE(CGlimmoraSettingsModel::CanDelete(&field));
}

TEST_F(SettingsModelTest, RowsShowTheRecordsAndEditsReachThemOnlyOnOk) {
    CGlimmoraSettingsModel model(m_host, m_connections);
    ASSERT_EQ(model.Records().size(), 2u);
    EXPECT_EQ(model.GetText(Row("ftp.site", Info::kFtpServer, Info::kText)), "ftp.example.test");
    EXPECT_EQ(model.GetNumber(Row("ftp.site", Info::kPort, Info::kInt)), 2121);
    EXPECT_EQ(model.GetNumber(Row("ftp.site", Info::kProtocol, Info::kOption)),
              ConnectionRecord::kProtocolSftp);
    EXPECT_EQ(model.GetText(Row("local.site", Info::kLocalFolder, Info::kText)), "/home/ann/site/");

    EXPECT_TRUE(model.SetText(Row("ftp.site", Info::kFtpServer, Info::kText), "files.example.test"));
    EXPECT_TRUE(model.SetNumber(Row("ftp.site", Info::kPort, Info::kInt), 2222));
    EXPECT_TRUE(model.SetNumber(Row("ftp.site", Info::kProtocol, Info::kOption), 2));
    // The edits sit in the model: the manager still holds the old server until Apply.
    EXPECT_EQ(m_connections.FindConnection("ftp.site")->ftp_server, "ftp.example.test");

    model.Apply();
    const ConnectionRecord stored = *m_connections.FindConnection("ftp.site");
    EXPECT_EQ(stored.ftp_server, "files.example.test");
    EXPECT_EQ(stored.port, 2222);
    EXPECT_EQ(stored.protocol, 2);
    // The account is not the dialog's.
    EXPECT_EQ(stored.ftp_username, "ann");
    EXPECT_EQ(stored.ftp_password, "secret");
    EXPECT_TRUE(stored.remember);
}

TEST_F(SettingsModelTest, ChangingTheTypeShowsTheStoredRecordAndOkWritesTheNewType) {
    CGlimmoraSettingsModel model(m_host, m_connections);
    model.SetText(Row("ftp.site", Info::kFtpServer, Info::kText), "typed.example.test");
    ASSERT_TRUE(model.SetNumber(Row("ftp.site", Info::kType, Info::kOption), ConnectionRecord::kLocal));
    // The new rows show the record as stored.
    EXPECT_EQ(model.GetText(Row("ftp.site", Info::kLocalFolder, Info::kText)), "/www/");
    // The folder is typed without a trailing slash. After Apply the stored base_dir ends in one.
    model.SetText(Row("ftp.site", Info::kLocalFolder, Info::kText), "/srv/site");
    {
        // Cancel: nothing written.
        CGlimmoraSettingsModel cancelled(m_host, m_connections);
        // The cancelled model is destroyed without Apply, so the manager keeps the FTP type.
        cancelled.SetNumber(Row("ftp.site", Info::kType, Info::kOption), ConnectionRecord::kNone);
    }
    EXPECT_EQ(m_connections.FindConnection("ftp.site")->type, ConnectionRecord::kFtp);
    model.Apply();
    const ConnectionRecord stored = *m_connections.FindConnection("ftp.site");
    EXPECT_EQ(stored.type, ConnectionRecord::kLocal);
    EXPECT_EQ(stored.base_dir, "/srv/site/");
    // The server typed before the switch to the local type is not written; only the new type's
    // rows reach the record.
    EXPECT_EQ(stored.ftp_server, "ftp.example.test");
}

// While the dialog is open, a page's connection question answers for ftp.site and a page's
// login prompt changes its account: OK writes only the fields the user changed.
TEST_F(SettingsModelTest, OkWritesOnlyWhatTheUserChangedOverRecordsChangedMeanwhile) {
    // The model is built before the outside changes below. Its two edits are the only things it
    // should write.
    CGlimmoraSettingsModel model(m_host, m_connections);
    ASSERT_TRUE(model.SetNumber(Row("ftp.site", Info::kProtocol, Info::kOption),
                                ConnectionRecord::kProtocolFtpsExplicit));
    ASSERT_TRUE(model.SetText(Row("local.site", Info::kLocalFolder, Info::kText), "/srv/site"));

    m_connections.SetFtpConnection("ftp.site", "/public/", "new.example.test", "bob", "pw", 990,
                                   ConnectionRecord::kProtocolFtpsImplicit, true);
    m_connections.SetLocalConnection("local.site", "/home/ann/other/");
    m_connections.SetLocalConnection("new.site", "/home/ann/new/");
    model.Apply();

    const ConnectionRecord ftp = *m_connections.FindConnection("ftp.site");
    // The protocol comes from the user's edit, while server, port, folder and account keep the
    // outside values. new.site, added meanwhile, stays.
    EXPECT_EQ(ftp.protocol, ConnectionRecord::kProtocolFtpsExplicit);
    EXPECT_EQ(ftp.ftp_server, "new.example.test");
    EXPECT_EQ(ftp.port, 990);
    EXPECT_EQ(ftp.base_dir, "/public/");
    EXPECT_EQ(ftp.ftp_username, "bob");
    EXPECT_EQ(m_connections.FindConnection("local.site")->base_dir, "/srv/site/");
    EXPECT_EQ(m_connections.FindConnection("new.site")->base_dir, "/home/ann/new/");

    // A record left as it was is not written at all; one removed meanwhile stays removed.
    CGlimmoraSettingsModel untouched(m_host, m_connections);
    // This change comes after untouched was built. untouched.Apply must not write its older copy
    // of ftp.site back over it.
    m_connections.SetFtpConnection("ftp.site", "/later/", "later.example.test", "bob", "pw", 21,
                                   ConnectionRecord::kProtocolFtp, true);
    CGlimmoraSettingsModel removed(m_host, m_connections);
    ASSERT_TRUE(removed.SetText(Row("new.site", Info::kLocalFolder, Info::kText), "/x"));
    // A record removed before Apply is not brought back, even though the model had an edit for it.
    m_connections.RemoveConnection("new.site");
    untouched.Apply();
    removed.Apply();
    EXPECT_EQ(m_connections.FindConnection("ftp.site")->ftp_server, "later.example.test");
    EXPECT_FALSE(m_connections.FindConnection("new.site"));
}

TEST_F(SettingsModelTest, PortsOutsideOneTo65535AreRefused) {
    CGlimmoraSettingsModel model(m_host, m_connections);
    const Info rows[] = {General(Info::kSessionPort), General(Info::kResourcePort),
                         Row("ftp.site", Info::kPort, Info::kInt)};
    const struct {
        long long port;
        bool taken;
    } cases[] = {{0, false}, {-21, false}, {65536, false}, {16777215, false}, {1, true}, {65535, true}};
    // Each port row takes 1 and 65535 and refuses 0, negatives and anything above 65535, as a
    // general setting or as a record field.
    for (const Info& row : rows)
        for (const auto& c : cases) {
            const long long before = model.GetNumber(row);
            EXPECT_EQ(model.SetNumber(row, c.port), c.taken) << row.target << " " << c.port;
            // A refused value leaves the row showing what it had before.
            EXPECT_EQ(model.GetNumber(row), c.taken ? c.port : before) << row.target << " " << c.port;
        }
    // Option indexes stay inside their lists.
    EXPECT_FALSE(model.SetNumber(Row("ftp.site", Info::kProtocol, Info::kOption), 4));
    EXPECT_FALSE(model.SetNumber(Row("ftp.site", Info::kType, Info::kOption), -1));
    EXPECT_FALSE(model.SetNumber(General(Info::kUpdateInterval), 9));
}

TEST_F(SettingsModelTest, OkRestartsOnlyWhatListensOnAChangedPort) {
    const struct {
        bool listening;
        int sessionPort;
        int resourcePort;
        std::vector<std::string> calls;
    } cases[] = {
        {true, 2525, 2526, {}},
        {true, 3000, 2526, {"session port 3000", "restart session on 3000"}},
        {false, 3000, 2526, {"session port 3000"}},
        {false, 2525, 8080, {"resource server on 8080"}},
    };
    // Each case gets a new host, so its call log holds only this Apply. The first case, whose
    // expected log is empty, shows that unchanged ports call nothing. A changed session port is
    // always set, but the session restarts only while it listens.
    for (const auto& c : cases) {
        FakeSettingsHost host;
        host.listening = c.listening;
        CGlimmoraSettingsModel model(host, m_connections);
        model.SetNumber(General(Info::kSessionPort), c.sessionPort);
        model.SetNumber(General(Info::kResourcePort), c.resourcePort);
        model.Apply();
        EXPECT_EQ(host.calls, c.calls) << c.sessionPort << " " << c.resourcePort;
    }
}

TEST_F(SettingsModelTest, DeleteAsksThenRemovesAndSavesAtOnce) {
    CGlimmoraSettingsModel model(m_host, m_connections);
    const Info group{Info::kServerGroup, "local.site",         Info::kNone,
                     Info::kNoTarget,    "Server: local.site", ""};
    std::string asked;
    // Any answer other than the one the yes lambda gives leaves the record, calls no save and
    // returns false.
    EXPECT_FALSE(model.DeleteConnection(group, [&](const std::string& text) {
        asked = text;
        return 7;  // No
    }));
    EXPECT_EQ(
        asked,
        "You are about to delete a connection to the server:\n\nlocal.site\n\n\nThis can not be undone.\n\n"
        "Are you sure you wish to delete the connection?");
    EXPECT_TRUE(m_connections.FindConnection("local.site"));
    EXPECT_TRUE(m_host.calls.empty());

    const auto yes = [](const std::string&) { return 6; };
    // A yes removes the record from the manager and saves once at once, without waiting for Apply.
    // The model's own list drops to one record.
    EXPECT_TRUE(model.DeleteConnection(group, yes));
    EXPECT_FALSE(m_connections.FindConnection("local.site"));
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"save"});
    ASSERT_EQ(model.Records().size(), 1u);

    // Already gone elsewhere: nothing removed, nothing saved.
    CGlimmoraSettingsModel stale(m_host, m_connections);
    // The record goes behind the stale model's back. Any row naming it is a valid delete target.
    m_connections.RemoveConnection("ftp.site");
    EXPECT_FALSE(stale.DeleteConnection(Row("ftp.site", Info::kPort, Info::kInt), yes));
    // The count is still the single save from the delete above: a record already gone is neither
    // removed nor saved.
    EXPECT_EQ(m_host.calls.size(), 1u);
}

}  // namespace
