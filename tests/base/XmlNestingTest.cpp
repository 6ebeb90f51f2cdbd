/*
 * Checks that the nesting depth counts only element openings. Declarations, comments, CDATA and
 * markup-like text inside quoted attribute values add nothing, while damaged text counts each
 * opening it reached.
 */
#include "core/base/XmlNesting.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlNestingTest, MeasuresElementsOnly) {
    const struct {
        const char* text;
        size_t depth;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {"<?xml version=\"1.0\"?><a><b><c/></b></a>", 2},
        {"<a/><b><c></c><d><e/></d></b>", 2},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        {"<!DOCTYPE a><a x=\"<b>\" y='/>'><c/></a>", 1},
        {"<a x=\"/\"><b></b></a>", 2},
        // Damaged text counts every opening.
        {"<a><b><c", 3},
        {"<a x=\"unclosed><b><c>", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::XmlNestingDepth(c.text), c.depth) << c.text;
}

// A matching count of 200000 shows the depth is measured all the way to the last opening.
TEST(XmlNestingTest, DeepTextIsMeasuredWithoutRecursion) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "<settings>";
    EXPECT_EQ(base::XmlNestingDepth(text), 200000u);
}

}  // namespace
