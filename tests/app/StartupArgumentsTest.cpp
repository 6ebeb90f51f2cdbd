// The command line of a start: switches, "-config", and which free arguments are files to open.
#include <gtest/gtest.h>

#include "core/base/PathHelpers.h"
#include "shell/model/StartupArguments.h"
#include "tests/support/TempFolder.h"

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
        const StartupArguments arguments = StartupArguments::Parse(c.text, folder.Path());
        EXPECT_EQ(arguments.cleanup, c.cleanup);
        EXPECT_EQ(arguments.uninstall, c.uninstall);
        EXPECT_EQ(arguments.configPath, c.config);
    }
}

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
        EXPECT_EQ(StartupArguments::FilterFileArgument(c.argument, folder.Path()), c.expected);
    }
}

TEST(StartupArgumentsTest, TheCommandLineOfAStartKeepsAPathWithBlanksWhole) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "my site/main.css", "a{}"));
    ASSERT_TRUE(testutil::WriteFile(folder / "x.css", "a{}"));
    // The argument vector as a desktop launcher hands it over, joined as the program reads it.
    const std::string text =
        base::JoinCommandLineArgs({"/update_cleanup", folder / "my site/main.css", "x.css", "-q"});
    const StartupArguments arguments = StartupArguments::Parse(text, folder.Path());
    EXPECT_TRUE(arguments.cleanup);
    EXPECT_EQ(arguments.files, (std::vector<std::string>{folder / "my site/main.css", folder / "x.css"}));
}
