// The application's settings keys through a real store and file: defaults, the number forms,
// ports outside 1..65535, the formatting bits, and what survives a save.
#include <gtest/gtest.h>

#include <sstream>

#include "core/base/Settings.h"
#include "server/ConnectionRecordSettings.h"
#include "server/ConnectionTypeManager.h"
#include "shell/model/AppSettingsKeys.h"
#include "tests/support/TempFolder.h"

namespace {

// Puts settingsKeys inside the "settings" section and adds extra after that section, still inside
// the root, so a test can place other sections beside it.
std::string SettingsFile(const std::string& settingsKeys, const std::string& extra = "") {
    return "<?xml version=\"1.0\" ?>\n<settings>\n<section name=\"settings\">\n" + settingsKeys +
           "</section>\n" + extra + "</settings>\n";
}

// The name and value are inserted exactly as given.
std::string Property(const std::string& name, const std::string& value) {
    return "<property name=\"" + name + "\">" + value + "</property>\n";
}

}  // namespace

// A CSettings that never loaded a file gives every default. From the bit table in
// FormattingBitsRoundTripKeyByKey, 0x39 = indent_properties 0x01 | extra_line_between_rules 0x08 |
// extra_line_between_comments 0x10 | block_begin_on_new_line 0x20.
TEST(AppSettingsKeysTest, NoFileGivesTheDefaults) {
    CSettings settings;
    appsettings::Values values;
    appsettings::Read(settings, values);
    EXPECT_FALSE(values.keepOnTop);
    EXPECT_EQ(values.port, 2525);
    EXPECT_EQ(values.resourcePort, 2526);
    EXPECT_EQ(values.updateInterval, 0u);
    EXPECT_EQ(values.formatFlags, 0x39);
}

TEST(AppSettingsKeysTest, StoredValuesReadBackAndOddOnesFallBack) {
    struct Case {
        const char* keys;
        int port;
        int resourcePort;
        uint32_t interval;  // read with 7 held before
        bool keepOnTop;
    };
    // Row one sets the largest uint32 as update_check_day and it reads back whole. An unparsable
    // or missing update_check_day keeps the 7 that was there before. Ports 0, 65536, -5 and
    // 16777215 fall outside 1..65535 and read as 2525/2526 rather than keeping any earlier value.
    // 65535 and 1, the ends of the range, are kept.
    const Case cases[] = {
        {"keep_on_top=1 port=3000 resource_server_port=80 update_check_day=4294967295", 3000, 80, 4294967295u,
         true},
        {"update_check_day=abc", 2525, 2526, 7, false},
        {"port=0 resource_server_port=65536", 2525, 2526, 7, false},
        {"port=-5 resource_server_port=16777215 update_check_day=28", 2525, 2526, 28, false},
        {"port=65535 resource_server_port=1 keep_on_top=0", 65535, 1, 7, false},
    };
    // Each case writes its own file in a fresh folder and loads a fresh store, so nothing carries
    // from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string keys;
        std::istringstream in(c.keys);
        std::string pair;
        // Splits each space-separated token at its first '=', e.g. "port=3000" becomes
        // Property("port", "3000").
        while (in >> pair)
            keys += Property(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
        testutil::TempFolder folder;
        ASSERT_TRUE(testutil::WriteFile(folder / "settings.xml", SettingsFile(keys)));
        CSettings settings;
        // If loading fails, the store's own error text goes into the failure message.
        ASSERT_TRUE(settings.Load(folder / "settings.xml")) << settings.GetLastError();
        appsettings::Values values;
        // Setting 7 first shows which inputs leave the caller's interval alone, as opposed to
        // replacing it with a default.
        values.updateInterval = 7;
        appsettings::Read(settings, values);
        EXPECT_EQ(values.port, c.port);
        EXPECT_EQ(values.resourcePort, c.resourcePort);
        EXPECT_EQ(values.updateInterval, c.interval);
        EXPECT_EQ(values.keepOnTop, c.keepOnTop);
    }
}

// Ports that are no port and formatting keys other than 0 or 1 take their defaults, each told
// with its key and stored text; a -1 in "compress" no longer switches compression on.
TEST(AppSettingsKeysTest, ValuesThatCannotBeUsedAreReplacedAndTold) {
    CSettings settings;
    CSettingsSection* general = settings.GetSection("settings");
    settings.SetString(general, "port", "99999");
    settings.SetString(general, "resource_server_port", "-5");
    CSettingsSection* formatting = settings.GetSection("css_formatting");
    // compress "-1" and indent_properties "2" are neither 0 nor 1, so both keep their default of
    // off; strip_comments "1" is accepted and is not reported.
    settings.SetString(formatting, "compress", "-1");
    settings.SetString(formatting, "indent_properties", "2");
    settings.SetString(formatting, "strip_comments", "1");
    appsettings::Values values;
    std::vector<std::string> replaced;
    appsettings::Read(settings, values, &replaced);
    EXPECT_EQ(values.port, 2525);
    EXPECT_EQ(values.resourcePort, 2526);
    // 0x39 | 0x04 = 0x3D: the only change to the defaults is strip_comments.
    EXPECT_EQ(values.formatFlags, 0x39 | 0x04);
    ASSERT_EQ(replaced.size(), 4u);
    // Each fragment is searched for anywhere in any reported line, so neither the order of the
    // lines nor the wording around the key and text is fixed.
    for (const char* part : {"\"port\" = \"99999\"", "\"resource_server_port\" = \"-5\"",
                             "\"indent_properties\" = \"2\"", "\"compress\" = \"-1\""}) {
        bool found = false;
        for (const std::string& line : replaced)
            found = found || line.find(part) != std::string::npos;
        EXPECT_TRUE(found) << part;
    }
    // Values in range are not told.
    CSettings good;
    // A store with only a valid port has nothing to replace; keys that are absent are not
    // reported.
    good.SetString(good.GetSection("settings"), "port", "3000");
    replaced.clear();
    appsettings::Read(good, values, &replaced);
    EXPECT_TRUE(replaced.empty());
}

TEST(AppSettingsKeysTest, FormattingBitsRoundTripKeyByKey) {
    const struct {
        const char* key;
        int32_t bit;
    } keys[] = {{"indent_properties", 0x01},
                {"selector_on_new_line", 0x02},
                {"strip_comments", 0x04},
                {"extra_line_between_rules", 0x08},
                {"extra_line_between_comments", 0x10},
                {"block_begin_on_new_line", 0x20},
                {"compress", 0x40},
                {"compress_high", 0x80}};
    // For each key, writing a word with only that bit set must write all eight keys, "1" for that
    // key and "0" for the rest; the "missing" fallback would show a key that was not written.
    // Reading must give back exactly that bit, even 0x80 on its own.
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        CSettings settings;
        appsettings::WriteFormatFlags(settings, key.bit);
        CSettingsSection* section = settings.GetSection("css_formatting");
        for (const auto& other : keys)
            EXPECT_EQ(settings.GetString(section, other.key, "missing"), other.bit == key.bit ? "1" : "0");
        EXPECT_EQ(appsettings::ReadFormatFlags(settings), key.bit);
    }
}

TEST(AppSettingsKeysTest, SaveWritesEveryKeyKeepsOtherSectionsAndLoadsBack) {
    testutil::TempFolder folder;
    const std::string path = folder / "settings.xml";
    // A section outside "settings" must survive the save untouched.
    const std::string recent =
        "<section name=\"recent\">\n" + Property("open-css", "/home/u/Web/css/") + "</section>\n";
    ASSERT_TRUE(testutil::WriteFile(path, SettingsFile("", recent)));

    CSettings settings;
    ASSERT_TRUE(settings.Load(path));
    appsettings::Values values;
    values.keepOnTop = true;
    values.port = 4100;
    values.resourcePort = 4101;
    // In the saved text kNeverCheck appears as 4294967295, as the expected strings below show.
    values.updateInterval = appsettings::kNeverCheck;
    // 0xC0 sets compress and compress_high; the file must still hold indent_properties as 0, so
    // clear bits are written as well as set ones.
    values.formatFlags = 0xC0;
    appsettings::Write(settings, values);
    CConnectionTypeManager records;
    records.SetLocalConnection("site.example", "/srv/site/");
    // The connection records are saved into the same store, so one Save writes them together with
    // the app keys.
    records.SetFtpConnection("ftp.example", "/www/", "ftp.example", "user", "s3cret-pass", 2121, 3, true);
    SaveConnectionRecords(settings, records);
    ASSERT_TRUE(settings.Save(path));

    const std::string text = testutil::ReadFile(path);
    for (const char* expected :
         {"\"keep_on_top\">1<", "\"port\">4100<", "\"resource_server_port\">4101<",
          "\"update_check_day\">4294967295<", "\"compress_high\">1<", "\"indent_properties\">0<",
          ">/home/u/Web/css/<", "\"connection.1.ftp_protocol\">ftp-ssh<"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The password given above must not appear anywhere in the file as plain text.
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos) << "the password is stored in clear";

    CSettings again;
    ASSERT_TRUE(again.Load(path));
    appsettings::Values read;
    appsettings::Read(again, read);
    EXPECT_TRUE(read.keepOnTop);
    EXPECT_EQ(read.port, 4100);
    EXPECT_EQ(read.resourcePort, 4101);
    EXPECT_EQ(read.updateInterval, appsettings::kNeverCheck);
    EXPECT_EQ(read.formatFlags, 0xC0);
    CConnectionTypeManager loaded;
    // Both records, the local one and the FTP one, load back from the saved file.
    LoadConnectionRecords(again, loaded);
    EXPECT_EQ(loaded.GetConnections().size(), 2u);
}
