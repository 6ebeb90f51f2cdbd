/*
 * Checks the known-folder lookups against environment variables. Each case sets or removes its
 * variables through ScopedVars, which restores them when it leaves scope, so no case leaks into
 * the next or into the process.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

using namespace platform;

namespace {

// Sets (or, with nullptr, removes) the variables for one case and restores them afterwards.
class ScopedVars {
public:
    explicit ScopedVars(const std::map<std::string, const char*>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            // An absent variable is recorded as nullopt so the destructor removes it rather than
            // setting it empty.
            m_old[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value, 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~ScopedVars() {
        for (const auto& [name, value] : m_old) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_old;
};

}  // namespace

TEST(KnownFolders, EachFolderHonoursItsVariablesInOrder) {
    struct Case {
        const char* what;
        std::function<std::string()> folder;
        std::map<std::string, const char*> vars;
        std::string want;
    };
    // Cases show each lookup's order of precedence, a trailing slash added exactly once, a
    // relative XDG value skipped and an empty APPDATA treated as unset.
    const Case cases[] = {
        {"app data", GetAppDataFolder, {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}}, "/a/"},
        {"xdg config", GetAppDataFolder, {{"APPDATA", nullptr}, {"XDG_CONFIG_HOME", "/x/"}}, "/x/"},
        {"relative xdg ignored",
         GetAppDataFolder,
         {{"APPDATA", nullptr}, {"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}},
         "/h/.config/"},
        {"home config",
         GetAppDataFolder,
         {{"APPDATA", ""}, {"XDG_CONFIG_HOME", nullptr}, {"HOME", "/h"}},
         "/h/.config/"},
        {"all users", GetAllUsersFolder, {{"ALLUSERSPROFILE", "/all"}}, "/all/"},
        {"all users default", GetAllUsersFolder, {{"ALLUSERSPROFILE", nullptr}}, "/var/lib/"},
        {"temp", GetTempFolder, {{"TEMP", "/t"}, {"TMPDIR", "/d"}}, "/t/"},
        {"tmpdir", GetTempFolder, {{"TEMP", nullptr}, {"TMPDIR", "/d"}}, "/d/"},
        {"runtime dir",
         GetTempFolder,
         {{"TEMP", nullptr}, {"TMPDIR", nullptr}, {"XDG_RUNTIME_DIR", "/run/u"}},
         "/run/u/"},
        {"home cache",
         GetTempFolder,
         {{"TEMP", nullptr}, {"TMPDIR", nullptr}, {"XDG_RUNTIME_DIR", nullptr}, {"HOME", "/h"}},
         "/h/.cache/"},
    };
    for (const Case& c : cases) {
        // Lives for one iteration, so the next case starts from the original environment.
        ScopedVars vars(c.vars);
        EXPECT_EQ(c.folder(), c.want) << c.what;
    }
}

TEST(KnownFolders, HomeComesFromTheUserDatabaseWithoutHome) {
    // Only the shape is checked, absolute with a trailing slash, since the value depends on the
    // machine.
    ScopedVars vars({{"HOME", nullptr}});
    const std::string home = GetHomeFolder();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.front(), '/');
    EXPECT_EQ(home.back(), '/');
}
