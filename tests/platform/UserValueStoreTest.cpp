/*
 * Checks UserValueStore's typed values kept under a root folder: a quad-word that is written,
 * overwritten and read back by a second store; quad-word reads that insist on type and size; and
 * keys or names that would lead out of the root, which are refused.
 */
#include "platform/UserValueStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

using platform::UserValueStore;
namespace fs = std::filesystem;

namespace {

class UserValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test at once if the temporary folder has no path, so no store is ever built
        // over an empty root.
        ASSERT_FALSE(folder.Path().empty());
        root = folder.Path();
    }
    testutil::TempFolder folder;
    std::string root;
    const std::string key = "Software\\Orvane Soft\\glimmora\\";
};

}  // namespace

TEST_F(UserValueStoreTest, QwordRoundTripAndOverwrite) {
    UserValueStore store(root);
    uint64_t value = 0;
    EXPECT_FALSE(store.GetQword(key, "last_update_check", value));
    ASSERT_TRUE(store.SetQword(key, "last_update_check", 0x0102030405060708ull));
    ASSERT_TRUE(store.SetQword(key, "last_update_check", 1700000000ull));
    ASSERT_TRUE(store.GetQword(key, "last_update_check", value));
    EXPECT_EQ(value, 1700000000ull);
    // The key's parts become folders; the old value left no temporary file behind.
    const fs::path folder = fs::path(root) / "Software" / "Orvane Soft" / "glimmora";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    struct stat st {};
    ASSERT_EQ(stat((folder / "last_update_check").c_str(), &st), 0);
    // Only the permission bits are compared: 0600 lets the owner read and write and gives others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second store over the same root sees the value.
    EXPECT_TRUE(UserValueStore(root).GetQword(key, "last_update_check", value));
}

TEST_F(UserValueStoreTest, QwordNeedsItsTypeAndSize) {
    UserValueStore store(root);
    uint64_t value = 7;
    ASSERT_TRUE(store.SetValue(key, "dword", UserValueStore::kDword, std::string(4, '\1')));
    // Four bytes stored under the quad-word type, so this read fails on size rather than on type.
    ASSERT_TRUE(store.SetValue(key, "short", UserValueStore::kQword, std::string(4, '\1')));
    EXPECT_FALSE(store.GetQword(key, "dword", value));
    EXPECT_FALSE(store.GetQword(key, "short", value));
    // Both failed reads leave the output at its starting 7.
    EXPECT_EQ(value, 7u);
    uint32_t type = 0;
    std::string bytes;
    ASSERT_TRUE(store.GetValue(key, "dword", type, bytes));
    EXPECT_EQ(type, UserValueStore::kDword);
    EXPECT_EQ(bytes, std::string(4, '\1'));
    EXPECT_TRUE(store.DeleteValue(key, "dword"));
    EXPECT_FALSE(store.GetValue(key, "dword", type, bytes));
}

TEST_F(UserValueStoreTest, RefusesKeysAndNamesThatLeaveTheRoot) {
    UserValueStore store(root);
    // The key climbs out of root through '..' parts, and the names hold a slash, are empty or are
    // '..'. Each Set fails, and nothing at all is created under root.
    EXPECT_FALSE(store.SetQword("Software\\..\\..\\etc", "x", 1));
    EXPECT_FALSE(store.SetQword(key, "../x", 1));
    EXPECT_FALSE(store.SetQword(key, "", 1));
    EXPECT_FALSE(store.SetQword(key, "..", 1));
    EXPECT_TRUE(fs::is_empty(root));
}
