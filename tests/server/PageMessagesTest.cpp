// The wire text of the server's replies, codes and reload notices.
#include "server/PageMessages.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

TEST(PageMessagesTest, WireTexts) {
    struct Case {
        std::string got;
        std::string wire;
    } cases[] = {
        {PageMessages::Reply(""), "{\"connected\":true}\n"},
        {PageMessages::Reply("No base given"), "{\"error\":\"1\",\"error_msg\":\"No base given\"}\n"},
        {PageMessages::Write(PageMessages::Code(PageCode::kCheckingFiles)),
         "{\"context\":{\"code\":1},\"event\":\"code\"}"},
        {PageMessages::Write(PageMessages::Code(PageCode::kDisconnect)),
         "{\"context\":{\"code\":4},\"event\":\"code\"}"},
        {PageMessages::Write(PageMessages::FileModified("main.css", "css/")),
         "{\"context\":{\"file\":\"main.css\",\"path\":\"/css/\"},\"event\":\"file_modified\"}"},
        {PageMessages::Write(PageMessages::FileModified("root.css", "")),
         "{\"context\":{\"file\":\"root.css\",\"path\":\"/\"},\"event\":\"file_modified\"}"},
        {PageMessages::Write(PageMessages::EnableTargeting(false)),
         "{\"context\":{\"enabled\":false},\"event\":\"enable_targeting\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.wire);
}

TEST(PageMessagesTest, UrlFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"}, {"/", "/"}, {"css", "/css/"}, {"/css/site/", "/css/site/"}, {"css/", "/css/"}};
    for (const auto& [folder, url] : cases)
        EXPECT_EQ(PageMessages::MakeUrlFolder(folder), url) << folder;
}

}  // namespace
