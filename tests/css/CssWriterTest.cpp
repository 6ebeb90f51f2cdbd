/*
 * Tests the CSS writer by parsing text, setting the document's flags and comparing the written
 * text with expected strings. It also writes single tokens, nodes built or changed by hand, and
 * very large rules. Disabled rules holding comment ends must read back as they were.
 * CssDocumentWriter, asked to continue in small runs, must join to the same text that
 * FormatDocument gives.
 */
#include "css/CssWriter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "css/CCSSParser.h"
#include "tests/css/CssTreeDump.h"

namespace {

// Sets flags only after parsing, so they change only how the tree is written.
std::string Written(const std::string& text, int32_t flags) {
    CCSSParser doc;
    doc.Parse(nullptr, text);
    doc.flags = flags;
    std::string out;
    doc.FormatDocument(out);
    return out;
}

// Builds a heap token of the given kind with an empty arg, for placing into a declaration's parts
// by hand.
css_attribute_part_tag* Token(int32_t kind, const char* text) {
    return new css_attribute_part_tag{kind, text, ""};
}

}  // namespace

TEST(CssWriter, DocumentUnderFlags) {
    const std::string example =
        "/* Colours */ a, b { color: red; /* [disabled] margin: 0; */ } p { padding: 1px 2px }";
    // The expectations differ in line breaks, indentation, where the brace goes and whether
    // selectors split after each comma; 0xC0 leaves out even the line break between rules that
    // 0x40 keeps.
    const struct {
        std::string text;
        int32_t flags;
        std::string written;
    } cases[] = {
        {example, 0x39,
         "\n/* Colours */\na, b\n{\n\tcolor: red;\n\t/* [disabled] margin: 0; */\n}\n\np\n{\n\tpadding: 1px "
         "2px;\n}\n"},
        {example, 0x03,
         "/* Colours */\na,\nb {\n\tcolor: red;\n\t/* [disabled] margin: 0; */\n}\np {\n\tpadding: 1px "
         "2px;\n}\n"},
        // Disabled declarations keep their ';' under compression, so that they read back.
        {example, 0x40, "a,b{color:red;/* [disabled] margin:0; */}\np{padding:1px 2px}\n"},
        {example, 0xC0, "a,b{color:red;/* [disabled] margin:0; */}p{padding:1px 2px}"},
        {example, 0x04 | 0x01,
         "a, b {\n\tcolor: red;\n\t/* [disabled] margin: 0; */\n}\np {\n\tpadding: 1px 2px;\n}\n"},
        {"", 0x39, ""},
        {"a{}", 0, "a {\n}\n"},
        {"@import url(a.css);", 0, "@import url(a.css);\n"},
        {"@font-face {}", 0, "@font-face;\n"},
        {"@media print { a { x: 1 } }", 0, "@media print {\na {\nx: 1;\n}\n}\n"},
        {"@media print { a { x: 1 } }", 0x01, "@media print {\n\ta {\n\t\tx: 1;\n\t}\n}\n"},
        {"/* one\n two */", 0, "/* one\n * two\n */\n"},
        {"/*! one\n two */", 0, "/*! one\n *  two\n */\n"},
        {"/*! keep */", 0, "/*! keep */\n"},
        {"/* see src/*.css */", 0, "/* see src/*.css */\n"},
        {"/* a */ /* b */ x{}", 0x18, "/* a */\n\n\n/* b */\nx {\n}\n"},
        // Values are rebuilt from tokens: normalised, words as written, other units kept.
        {"a { b: 1PX solid RGB( 0, 0, 0 ); f: 'Times New Roman', serif; m: 1rem .5s 0.5S 1e3 }", 0,
         "a {\nb: 1px solid rgb(0,0,0);\nf: 'Times New Roman' , serif;\nm: 1rem .5s 0.5S 1e3;\n}\n"},
        {"a { b: url(\"a b.png\") rgb(0 0 0 / 50%) url(x }", 0,  // an open parenthesis keeps its line break
         "a {\nb: url(\"a b.png\") rgb(0 0 0 / 50%) url(x\n;\n}\n"},
        // Disabled items nest with inner markers.
        {"/* [disabled] a { x: 1; [-- [disabled] y: 2; --] [-- note --] } */", 0x01,
         "/* [disabled] a {\n\tx: 1;\n\t[-- [disabled] y: 2; --]\n\t[-- note --]\n}*/ \n"},
        {"/* [disabled] @import url(a.css);*/", 0, "/* [disabled] @import url(a.css);*/ \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(c.text, c.flags), c.written) << c.text << " flags " << c.flags;
}

TEST(CssWriter, SmallTexts) {
    css_rule_tag rule;
    rule.selectors = {"a   b", "c"};
    // Runs of blanks inside a selector collapse to one, and selectors are joined by ", ".
    EXPECT_EQ(GetCssSelectorText(&rule), "a b, c");

    auto* d = new css_attribute_tag;
    d->parts = {Token(CSS_VALUE_PX, "1"), Token(CSS_VALUE_COMMA, ","), Token(CSS_VALUE_HASH_COLOR, "fff")};
    EXPECT_EQ(FormatCssValue(d), "1px , #fff");
    FreeCssNode(d);

    const struct {
        int32_t kind;
        const char* text;
        const char* written;
    } tokens[] = {
        {CSS_VALUE_CM, "1", "1cm"},
        {CSS_VALUE_EM, "1", "1em"},
        {CSS_VALUE_EX, "1", "1ex"},
        {CSS_VALUE_IN, "1", "1in"},
        {CSS_VALUE_MM, "1", "1mm"},
        {CSS_VALUE_PC, "1", "1pc"},
        {CSS_VALUE_PERCENT, "1", "1%"},
        {CSS_VALUE_PT, "1", "1pt"},
        {CSS_VALUE_URL, "a.png", "url(a.png)"},
        {CSS_VALUE_RGB, "1,2,3", "rgb(1,2,3)"},
        {CSS_VALUE_RGBA, "1,2,3,.5", "rgba(1,2,3,.5)"},
        {CSS_VALUE_TRANSPARENT, "Transparent", "Transparent"},
        {CSS_VALUE_NAMED_COLOR, "Red", "Red"},
        {CSS_VALUE_WORD, "'Times New Roman'", "'Times New Roman'"},
        {CSS_VALUE_INHERIT, "x", ""},
        {5, "x", ""},
    };
    // The inherit kind and kind 5 are written as nothing, while colours and words keep the case of
    // their text.
    for (const auto& t : tokens) {
        css_attribute_part_tag token{t.kind, t.text, ""};
        EXPECT_EQ(FormatCssValueToken(&token), t.written) << t.kind;
    }
}

TEST(CssWriter, NodesAndCommentsBuiltByHand) {
    CCSSParser doc;
    doc.Parse(nullptr, "a { color: red }");
    std::string out;
    // With no context the node is written compactly, with no blanks or line breaks.
    FormatCssNode(nullptr, doc.root->children[0], out);
    EXPECT_EQ(out, "a{color:red;}");

    // Copying rows: indented, brace on its own line.
    CssFormatContext copy;
    InitCssFormatContext(copy, 0x21, doc.root);
    // out still holds the first text, yet only the new one is expected, so FormatCssNode replaces
    // what out held.
    FormatCssNode(&copy, doc.root->children[0], out);
    EXPECT_EQ(out, "a\n{\n\tcolor: red;\n}\n");
    DestroyCssFormatContext(copy);

    auto* rule = static_cast<css_rule_tag*>(doc.root->children[0]);
    auto* empty = new css_attribute_tag;  // no name, no tokens: nothing is written
    empty->parent = rule;
    rule->children.push_back(empty);
    auto* comment = new css_comment_tag;
    comment->text = "a */ b /* c";
    comment->parent = doc.root;
    doc.root->children.push_back(comment);
    doc.flags = 0;
    doc.FormatDocument(out);
    // The nameless declaration adds no line inside the rule, and the added comment follows the
    // rule at the top level.
    EXPECT_EQ(out, "a {\ncolor: red;\n}\n/* a --] b /* c */\n");
}

TEST(CssWriter, CommentEndsUnderADisabledRuleDoNotEndItsInnerMarkers) {
    // A selector, a disabled declaration and a comment holding "*/", all inside a disabled rule:
    // there "*/" would end the rule's comment and "--]" the inner markers, so a selector's or
    // value's "*/" is written "*\/" (the same characters to CSS) and read back as it was; a
    // comment's becomes "* /".
    CCSSParser doc;
    doc.Parse(nullptr, "@media print { a { x: 1; y: 2 } /* c */ }");
    auto* media = AsCssRule(doc.root->children[0]);
    ASSERT_NE(media, nullptr);
    auto* rule = AsCssRule(media->children[0]);
    ASSERT_NE(rule, nullptr);
    SetCssRuleSelectors(rule, "a*/b");
    auto* y = static_cast<css_attribute_tag*>(rule->children[1]);
    SetCssDeclarationValue("'*/'", y, nullptr);
    // Disabling y alone, then the whole media rule, gives a disabled declaration nested inside a
    // disabled rule.
    y->enabled = 0;
    static_cast<css_comment_tag*>(media->children[1])->text = "c */ d";
    media->enabled = 0;
    doc.flags = 0x01;
    std::string out;
    doc.FormatDocument(out);
    EXPECT_EQ(out,
              "/* [disabled] @media print {\n\ta*\\/b {\n\t\tx: 1;\n\t\t[-- [disabled] y: '*\\/'; --]\n\t}\n"
              "\t[-- c * / d --]\n}*/ \n");
    EXPECT_EQ(csstest::ParseDump(out, nullptr, {false}),
              "R-[@media print]{R[a*/b]{Dx=1 D-y='*/'} C<c * / d>}");
}

TEST(CssWriter, LargeRulesAndValuesAreWrittenWhole) {
    // Thousands of selectors and a value of a megabyte: written in full and read back the same.
    std::string selectors, oneLine, value;
    // 6000 selectors are joined by ",\n" in selectors and by ", " in oneLine, matching the two
    // writings checked below.
    for (int i = 0; i < 6000; ++i) {
        const std::string item = ".s" + std::to_string(i) + " a:hover";
        selectors += (i ? ",\n" : "") + item;
        oneLine += (i ? ", " : "") + item;
    }
    // 100000 lengths, counting from 0 to 976 and round again, give one very long margin value.
    for (int i = 0; i < 100000; ++i)
        value += (i ? " " : "") + std::to_string(i % 977) + "px";
    const std::string text = selectors + " { margin: " + value + "; }";
    // Compared as a whole, so that a failure does not print megabytes.
    EXPECT_TRUE(Written(text, 0x39) == oneLine + "\n{\n\tmargin: " + value + ";\n}\n");
    EXPECT_TRUE(Written(text, 0x02) == selectors + " {\nmargin: " + value + ";\n}\n");
    // Whatever the flags, the written text must parse back to a single rule with all 6000
    // selectors and the value unchanged.
    for (int32_t flags : {0x39, 0x02, 0xC0}) {
        CCSSParser doc;
        doc.Parse(nullptr, Written(text, flags));
        ASSERT_EQ(doc.root->children.size(), 1u);
        const auto* rule = static_cast<const css_rule_tag*>(doc.root->children[0]);
        EXPECT_EQ(rule->selectors.size(), 6000u) << flags;
        ASSERT_EQ(rule->children.size(), 1u);
        EXPECT_TRUE(static_cast<const css_attribute_tag*>(rule->children[0])->value == value) << flags;
    }
}

// A document written in runs of top-level items joins to the text written whole, whatever runs
// start and end on: comments, disabled rules, nested rules, a last item, an empty sheet.
TEST(CssWriter, DocumentWrittenInRunsJoinsToTheWholeText) {
    // Comments, an @charset, a disabled declaration, a disabled rule, an @media block and an empty
    // rule, so that runs can break at each kind of item.
    const std::string sheet =
        "/* head */ @charset \"utf-8\"; a, b { color: red; /* [disabled] margin: 0; */ }\n"
        "/* [disabled] .off { top: 1px; } */ @media print { p { padding: 1px } /* in */ }\n"
        "/* between */ .x { left: 0 } .y { } /* tail */";
    for (const int32_t flags : {0x00, 0x03, 0x39, 0x40, 0x80}) {
        // The empty string checks that a writer with nothing to write still finishes and joins to
        // an empty text.
        for (const std::string& text : {sheet, std::string()}) {
            CCSSParser doc;
            doc.Parse(nullptr, text);
            std::string whole;
            doc.flags = flags;
            doc.FormatDocument(whole);
            for (const size_t budget : {size_t{1}, size_t{2}, size_t{3}, SIZE_MAX}) {
                // A fresh writer for each budget; Continue returns false while text remains, and
                // the count stops a writer that never finishes after 100 runs.
                CssDocumentWriter writer(doc.root, flags);
                int runs = 0;
                while (!writer.Continue(budget))
                    ASSERT_LT(++runs, 100);
                std::string joined;
                // TakePieces yields the pieces in order, so their join is compared with the text
                // written whole.
                for (const std::string& piece : writer.TakePieces())
                    joined += piece;
                EXPECT_EQ(joined, whole) << "flags " << flags << ", runs of " << budget << ": " << text;
            }
        }
    }
}
