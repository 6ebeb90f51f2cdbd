/*
 * Checks that CssSelectorCheck::Read accepts text only when it parses as one plain selector list,
 * returning a rule that holds just those selectors with no children and no parent. It returns
 * nullptr for empty text, a block, a ';', a lone comment, text after a rule, or text longer than
 * kMaxLength, and it leaves the document it is given without a root.
 */
#include "css/CssSelectorCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/CCSSParser.h"

TEST(CssSelectorCheck, OnePlainSelectorListIsReadAsOneEmptyDetachedRule) {
    // The last two cases show the limit is inclusive: exactly kMaxLength characters are read, and
    // one more is refused.
    const struct {
        std::string text;
        std::vector<std::string> selectors;  // empty: refused
    } cases[] = {
        {"H1#title.big", {"H1#title.big"}},
        {"a, b > c", {"a", "b > c"}},
        {"} x", {"} x"}},  // what parses as one plain rule is taken as it was read
        {"", {}},
        {"a{b:c}", {}},
        {"a;b", {}},
        {"/* x */", {}},
        {"a{}b", {}},
        {std::string(CssSelectorCheck::kMaxLength, 'a'), {std::string(CssSelectorCheck::kMaxLength, 'a')}},
        {std::string(CssSelectorCheck::kMaxLength + 1, 'a'), {}},
    };
    CCSSParser document;
    for (const auto& c : cases) {
        const CssDetachedRule rule = CssSelectorCheck::Read(document, c.text);
        if (c.selectors.empty()) {
            EXPECT_EQ(rule, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(rule, nullptr) << c.text;
        EXPECT_EQ(rule->selectors, c.selectors) << c.text;
        EXPECT_TRUE(rule->children.empty());
        EXPECT_EQ(rule->parent, nullptr);
    }
    EXPECT_EQ(document.root, nullptr) << "the document itself is left as it is";
}
