// The command line of a start: switches, "-config", and which free arguments are files to open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/base/PathHelpers.h"
#include "core/base/Settings.h"
#include "shell/model/StartupArguments.h"
#include "tests/support/TempFolder.h"

// Switch names ignore case, "-config" resolves its value against the given folder, and a missing
// file or a folder gives no config path.
TEST(StartupArgumentsTest, SwitchesAndConfig) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "my.xml", "<settings/>"));
    ASSERT_TRUE(testutil::WriteFile(folder / "sub dir/other.xml", "<settings/>"));
    struct Case {
        std::string text;
        bool cleanup;
        bool uninstall;
        std::string config;
    };
    // The last entries show that a repeated switch changes nothing and that a missing "-config"
    // value stops parsing but keeps what was read before it.
    const Case cases[] = {
        {"/update_cleanup", true, false, ""},
        {"/UNINSTALL", false, true, ""},
        {"-config my.xml", false, false, folder / "my.xml"},
        {"-config " + folder / "my.xml" + " /update_cleanup", true, false, folder / "my.xml"},
        {"-config \"" + folder / "sub dir/other.xml" + "\"", false, false, folder / "sub dir/other.xml"},
        {"-config missing.xml", false, false, ""},
        {"-config sub", false, false, ""},  // a folder is no settings file
        {"-config", false, false, ""},      // no value: the error ends parsing quietly
        {"/uninstall /uninstall", false, true, ""},
        {"/update_cleanup -config", true, false, ""},  // what came before the error counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole command line is one string; the folder is where relative names are resolved.
        const StartupArguments arguments = StartupArguments::Parse(c.text, folder.Path());
        EXPECT_EQ(arguments.cleanup, c.cleanup);
        EXPECT_EQ(arguments.uninstall, c.uninstall);
        EXPECT_EQ(arguments.configPath, c.config);
    }
}

// Quotes are removed and relative names become full paths; anything that is not an existing file
// gives "".
TEST(StartupArgumentsTest, FileArgumentsBecomeFullPathsOfExistingFiles) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "a.css", "a{}"));
    ASSERT_TRUE(testutil::WriteFile(folder / "with blank/b.css", "b{}"));
    ASSERT_TRUE(testutil::WriteFile(folder / "-dash.css", "c{}"));
    struct Case {
        std::string argument;
        std::string expected;
    };
    const Case cases[] = {
        {"a.css", folder / "a.css"},
        {"\"a.css\"", folder / "a.css"},
        {folder / "a.css", folder / "a.css"},
        {"\"" + folder / "with blank/b.css" + "\"", folder / "with blank/b.css"},
        {"", ""},
        {"missing.css", ""},
        {"with blank", ""},  // a folder
        {"-dash.css", ""},   // a leading '-' is never a file
        {"/uninstall", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // The same folder is passed for each case, so every relative name resolves under it.
        EXPECT_EQ(StartupArguments::FilterFileArgument(c.argument, folder.Path()), c.expected);
    }
}

// "-q" is dropped because a leading '-' is never a file, and "x.css" becomes a full path.
TEST(StartupArgumentsTest, TheCommandLineOfAStartKeepsAPathWithBlanksWhole) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "my site/main.css", "a{}"));
    ASSERT_TRUE(testutil::WriteFile(folder / "x.css", "a{}"));
    // The argument vector as a desktop launcher hands it over, joined as the program reads it.
    const std::string text =
        base::JoinCommandLineArgs({"/update_cleanup", folder / "my site/main.css", "x.css", "-q"});
    // JoinCommandLineArgs quotes as needed, so the path with a blank reaches Parse as one
    // argument.
    const StartupArguments arguments = StartupArguments::Parse(text, folder.Path());
    EXPECT_TRUE(arguments.cleanup);
    // Files keep their command-line order.
    EXPECT_EQ(arguments.files, (std::vector<std::string>{folder / "my site/main.css", folder / "x.css"}));
}

// Files that cannot be opened are kept with the reason; a FIFO and a device are never opened,
// so that nothing waits or reads.
TEST(StartupArgumentsTest, FilesThatCannotBeOpenedAreToldWithTheReason) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "a.css", "a{}"));
    ASSERT_TRUE(testutil::WriteFile(folder / "sub/b.css", "b{}"));
    ASSERT_EQ(mkfifo((folder / "pipe.css").c_str(), 0600), 0);
    // "/switch" and "-q" are neither opened nor told as unopenable.
    const std::string text = base::JoinCommandLineArgs(
        {"a.css", "missing.css", "sub", "pipe.css", "/dev/zero", folder / "gone.css", "/switch", "-q"});
    const StartupArguments arguments = StartupArguments::Parse(text, folder.Path());
    EXPECT_EQ(arguments.files, std::vector<std::string>{folder / "a.css"});
    std::vector<std::string> told;
    // unopenable keeps the command-line order, each with its reason.
    for (const StartupNotice::File& file : arguments.unopenable)
        told.push_back(file.path + ": " + file.reason);
    // The FIFO and the device are reported by their kind without being opened, so no read can
    // block or run forever.
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  folder / "missing.css: there is no such file", folder / "sub: it is a folder",
                  folder / "pipe.css: it is a FIFO, not a file", "/dev/zero: it is a device, not a file",
                  folder / "gone.css: there is no such file"}));
}

TEST(StartupNoticeTest, SaysWhatCouldNotBeUsedAndWhereTheCopyIs) {
    testutil::TempFolder folder;
    const std::string path = folder / "settings.xml";
    // A file cut off in the middle of a section, which must fail to load.
    ASSERT_TRUE(testutil::WriteFile(path, "<settings><section"));
    CSettings settings;
    // The failed load leaves its error in GetLastError, and that text feeds the notice.
    ASSERT_FALSE(settings.Load(path));
    StartupNotice notice;
    EXPECT_TRUE(notice.Empty());
    notice.settingsError = settings.GetLastError();
    // Each replaced value is told with what is used in its place.
    notice.replaced = {"\"port\" = \"99999\" is not a port (1 to 65535); 2525 is used"};
    notice.files = {{"/x/missing.css", "there is no such file"}};
    EXPECT_FALSE(notice.Empty());
    const std::string text = notice.Text();
    // The notice names the copy of the bad file, ending in ".unreadable", and says that default
    // settings are used; each other item is on its own line starting with "- ".
    EXPECT_NE(text.find("\"" + path + ".unreadable\""), std::string::npos) << text;
    EXPECT_NE(text.find("default settings"), std::string::npos) << text;
    EXPECT_NE(text.find("\n- \"port\" = \"99999\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n- /x/missing.css: there is no such file"), std::string::npos) << text;
}
