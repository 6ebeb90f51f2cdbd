// The wire text of the server's replies, codes and reload notices.
#include "server/PageMessages.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssRuleIndex.h"

namespace {

// An empty Reply text means success and a non-empty one becomes error "1" with the text as its
// message, both ending in a newline; Write of an event has no newline and puts context before
// event, and FileModified turns "css/" into "/css/" and "" into "/".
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

// A missing leading or trailing slash is added, and an empty folder becomes the root "/".
TEST(PageMessagesTest, UrlFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"}, {"/", "/"}, {"css", "/css/"}, {"/css/site/", "/css/site/"}, {"css/", "/css/"}};
    for (const auto& [folder, url] : cases)
        EXPECT_EQ(PageMessages::MakeUrlFolder(folder), url) << folder;
}

TEST(PageMessagesTest, ASheetIsReadForTheRulesThatShareAPreviewedRulesSelectors) {
    std::string css;
    // The .a rules come after .r0, .r100 and .r200, and a fourth sits inside @media, so same ends
    // with four rules.
    for (int i = 0; i < 300; ++i) {
        css += ".r" + std::to_string(i) + " { a: 1 }\n";
        if (i % 100 == 0)
            css += ".a { b: 1 }\n";
    }
    css += "@media print { .a { c: 1 } }\n";
    CCSSParser document;
    document.Parse(nullptr, css);
    std::vector<const css_node_tag*> same;  // the .a rules in document order, the nested one last
    for (const css_node_tag* node : document.root->children) {
        if (node->type != CSS_NODE_RULE)
            continue;
        const auto* rule = static_cast<const css_rule_tag*>(node);
        // A rule whose first child is itself a rule is the @media block; its nested .a is taken in
        // place of the block.
        if (rule->selectors.size() == 1 && rule->selectors[0] == ".a")
            same.push_back(node);
        else if (!rule->children.empty() && rule->children[0]->type == CSS_NODE_RULE)
            same.push_back(rule->children[0]);
    }
    ASSERT_EQ(same.size(), 4u);
    // A preview of one rule (a declaration of it) reads the counts of the rules of its selector
    // text and of its two neighbours only, and the shape only when asked.
    const css_node_tag* declaration = static_cast<const css_rule_tag*>(same[2])->children[0];
    const CssRuleIndex facts = CssRuleIndex::Read({declaration}, false);
    // The map holds the four .a rules and the two rules beside the previewed one, hence two more
    // entries than same.
    EXPECT_EQ(facts.sameRuleIndex.size(), same.size() + 2);
    // The top-level .a rules count 0, 1 and 2 in document order, while the nested one gets 0, not
    // 3.
    const int expected[] = {0, 1, 2, 0};
    for (size_t i = 0; i < same.size(); ++i) {
        ASSERT_EQ(facts.sameRuleIndex.count(same[i]), 1u) << i;
        EXPECT_EQ(facts.sameRuleIndex.at(same[i]), expected[i]) << i;
    }
    // Shape stays 0 unless Read is asked for it, and then equals SheetShape of the same
    // declaration.
    EXPECT_EQ(facts.shape, 0u);
    EXPECT_EQ(CssRuleIndex::Read({declaration}, true).shape, CssRuleIndex::SheetShape(declaration));
    for (const css_node_tag* node : same) {
        Json::Value alone, together;
        ASSERT_TRUE(PageMessages::Preview("css/a.css", node, false, alone));
        ASSERT_TRUE(PageMessages::Preview("css/a.css", node, false, together, &facts));
        // Only the facts name the rule's neighbours, read here also for rules they were not read for.
        EXPECT_TRUE(together["context"]["after"].isObject());
        // With the neighbour members removed the two previews must write the same text, so the
        // facts add nothing else.
        together["context"].removeMember("after");
        together["context"].removeMember("before");
        EXPECT_EQ(PageMessages::Write(together), PageMessages::Write(alone));
    }
}

}  // namespace
