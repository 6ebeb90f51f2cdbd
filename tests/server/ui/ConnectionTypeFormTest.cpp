/*
 * Tests the connection-type form model in three steps: how an optional stored record fills the
 * form, how typed port text is parsed, and how Commit writes the chosen method back into a
 * CConnectionTypeManager. A form is built from a record or from nothing, and ChooseMethod sets its
 * method. Commit then returns the stored record, or nothing when no method was chosen.
 */
#include "server/ui/model/ConnectionTypeForm.h"

#include <gtest/gtest.h>

using Method = ConnectionTypeForm::Method;

namespace {

// Builds an FTP record for site.test where only the protocol code and the raw port vary, so each
// case below tests just those two fields.
ConnectionRecord Remote(int protocol, int port) {
    ConnectionRecord record;
    record.name = "site.test";
    record.type = ConnectionRecord::kFtp;
    record.ftp_server = "ftp.site.test";
    record.ftp_username = "ann";
    record.ftp_password = "secret";
    record.protocol = protocol;
    record.port = port;
    record.remember = true;
    record.base_dir = "/www/";
    return record;
}

}  // namespace

TEST(ConnectionTypeFormTest, FilledFromTheRecord) {
    ConnectionTypeForm fresh(std::nullopt);
    EXPECT_EQ(Method::kNone, fresh.method);
    EXPECT_FALSE(fresh.localEnabled || fresh.remoteEnabled || fresh.okEnabled);
    EXPECT_EQ(0, fresh.protocolIndex);
    // A form without a record offers 21 as its port, while the next case shows that a record whose
    // type is none leaves it at 0.
    EXPECT_EQ(21, fresh.port);

    ConnectionRecord none;
    none.type = ConnectionRecord::kNone;
    EXPECT_EQ(0, ConnectionTypeForm(none).port);  // a record of no type keeps the port at 0

    ConnectionRecord local;
    local.type = ConnectionRecord::kLocal;
    local.base_dir = "/srv/site/";
    ConnectionTypeForm localForm(local);
    EXPECT_EQ(Method::kLocal, localForm.method);
    EXPECT_TRUE(localForm.localEnabled && localForm.okEnabled && !localForm.remoteEnabled);
    EXPECT_EQ("/srv/site/", localForm.localFolder);

    // The protocol is chosen by its code, not its place in the list.
    struct Case {
        // Each case pairs a protocol code with the list position the form must select: code 2
        // gives position 1, code 1 gives position 2, and the unknown code 9 falls back to position
        // 0.
        int protocol, index;
    } cases[] = {{0, 0}, {2, 1}, {1, 2}, {3, 3}, {9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.index, ConnectionTypeForm(Remote(c.protocol, 21)).protocolIndex) << c.protocol;
    // 0x10000 + 2121 is 67657, and only its low 16 bits, 2121, reach the form's port.
    ConnectionTypeForm remote(Remote(2, 0x10000 + 2121));
    EXPECT_TRUE(remote.remoteEnabled && !remote.localEnabled && remote.okEnabled);
    EXPECT_EQ(2121, remote.port);  // the low 16 bits
    EXPECT_EQ("ftp.site.test", remote.server);
    EXPECT_EQ("/www/", remote.remoteFolder);
    EXPECT_TRUE(remote.remember);
    // Position 1 of the list holds this text, and the cases above map protocol code 2 to that
    // position.
    EXPECT_EQ("FTPS - FTP over Explict TLS/SSL (Port 21)",
              std::string(ConnectionTypeForm::Protocols()[1].text));
}

TEST(ConnectionTypeFormTest, PortText) {
    // The cases include an empty string, letters, a leading space that is still read as 22, a
    // number too large to fit, and a negative number; each of these except the space case gives 0.
    struct Case {
        std::string text;
        int port;
    } cases[] = {{"21", 21}, {"2121", 2121}, {"", 0}, {"abc", 0}, {" 22", 22}, {"99999999999", 0}, {"-5", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.port, ConnectionTypeForm::ParsePort(c.text)) << c.text;
}

TEST(ConnectionTypeFormTest, CommitStoresTheChoice) {
    CConnectionTypeManager records;
    // Seeds the single FTP record that the first form below is built from.
    records.SetFtpConnection("site.test", "/www", "ftp.site.test", "ann", "secret", 21, 2, true);

    // The local method for a remote site keeps its account but makes it local.
    ConnectionTypeForm form(records.FindConnection("site.test"));
    form.ChooseMethod(Method::kLocal);
    form.localFolder = "/srv/site";
    // Commit adds a trailing slash to the local folder, so "/srv/site" becomes "/srv/site/", and
    // the stored record still keeps its FTP user name.
    const std::optional<ConnectionRecord> local = form.Commit(records, "site.test", "21");
    ASSERT_TRUE(local);
    EXPECT_EQ(ConnectionRecord::kLocal, local->type);
    EXPECT_EQ("/srv/site/", local->base_dir);
    EXPECT_EQ("ann", records.FindConnection("site.test")->ftp_username);

    ConnectionTypeForm remote(std::nullopt);
    remote.ChooseMethod(Method::kRemote);
    remote.server = "ftp.other.test";
    remote.remoteFolder = "htdocs";
    remote.protocolIndex = 3;
    // The site name is trimmed and lowered, so "Other.Test " becomes "other.test". Unreadable port
    // text gives 0, index 3 stores the SFTP code, and the folder gains a trailing slash.
    const std::optional<ConnectionRecord> ftp = remote.Commit(records, "Other.Test ", "not a port");
    ASSERT_TRUE(ftp);
    EXPECT_EQ("other.test", ftp->name);
    EXPECT_EQ(0, ftp->port);
    EXPECT_EQ(ConnectionRecord::kProtocolSftp, ftp->protocol);
    EXPECT_EQ("htdocs/", ftp->base_dir);
    // The returned record equals the one the manager now holds under the cleaned name.
    EXPECT_EQ(*ftp, *records.FindConnection("other.test"));

    // No method chosen: nothing is stored.
    EXPECT_FALSE(ConnectionTypeForm(std::nullopt).Commit(records, "third.test", "21"));
    // A failed Commit also leaves the manager without a record for that name.
    EXPECT_FALSE(records.FindConnection("third.test"));
}
