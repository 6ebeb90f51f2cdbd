#include "css/CCSSParser.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "css/CssColors.h"
#include "tests/css/CssTreeDump.h"
#include "tests/support/TempFolder.h"

using csstest::ParseDump;

namespace {

struct Case {
    const char* text;
    const char* tree;
};

void ExpectTrees(const std::vector<Case>& cases, const CssColorList* colors = nullptr) {
    for (const auto& c : cases)
        EXPECT_EQ(ParseDump(c.text, colors), c.tree) << c.text;
}

CssColorList ListOf(std::initializer_list<const char*> names) {
    CssColorList list;
    for (const char* n : names) {
        auto e = std::make_unique<CssColorEntry>();
        e->name = n;
        std::string lower = n;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        e->lowerName = lower;
        list.index.emplace(lower, list.entries.size());
        list.entries.push_back(std::move(e));
    }
    return list;
}

}  // namespace

TEST(CssParser, WorkedExample) {
    const char* text =
        "/* Site colours */\n"
        "a:hover, .nav  a { color: #F00; margin: 0 1.5em }\n"
        "/* [disabled] b { font: 12px Arial; } */";
    EXPECT_EQ(ParseDump(text),
              "C<Site colours> R[a:hover|.nav  a]{Dcolor=#F00[hash:F00] Dmargin=0 1.5em[number:0,em:1.5]} "
              "R-[b]{Dfont=12px Arial[px:12,word:Arial]}");
    const CssColorList colors = ListOf({"Arial"});
    EXPECT_EQ(ParseDump(text, &colors),
              "C<Site colours> R[a:hover|.nav  a]{Dcolor=#F00[hash:F00] Dmargin=0 1.5em[number:0,em:1.5]} "
              "R-[b]{Dfont=12px Arial[px:12,named:Arial]}");
}

TEST(CssParser, ACancelledReadStopsAtTheNextStatement) {
    std::atomic<bool> cancel{true};
    CCSSParser document;
    document.cancel = &cancel;
    document.Parse(nullptr, "a { b: c } d { e: f }");
    ASSERT_NE(document.root, nullptr);
    EXPECT_TRUE(document.root->children.empty());
    cancel = false;
    document.Parse(nullptr, "a { b: c } d { e: f }");
    EXPECT_EQ(document.root->children.size(), 2u);
}

TEST(CssParser, RulesAndStatements) {
    ExpectTrees({
        {"", ""},
        {"a{}", "R[a]{}"},
        {"a;", "R[a]{}"},
        {"@import url(x.css);", "R[@import url(x.css)]{}"},
        {"a , ,b{}", "R[a||b]{}"},
        {"a, {}", "R[a|]{}"},
        {"@media print { a:hover { color: red } }", "R[@media print]{R[a:hover]{Dcolor=red[word:red]}}"},
        {"a { color: red; b { x: 1 } }", "R[a]{Dcolor=red[word:red] R[b]{Dx=1[number:1]}}"},
        {"@supports (display: grid) { @media (min-width: 2px) { a { x: 1 } } }",
         "R[@supports (display: grid)]{R[@media (min-width: 2px)]{R[a]{Dx=1[number:1]}}}"},
        {"a { font-family: \"Bob's Font\", serif; }",
         "R[a]{Dfont-family=\"Bob's Font\", serif[word:\"Bob's Font\",comma:,,word:serif]}"},
        {"a { content: 'x;y' }", "R[a]{Dcontent='x;y'[word:'x;y']}"},
        {"a { color: red", "R[a]{Dcolor=red[word:red]}"},
        {"a { color: red; ", "R[a]{Dcolor=red[word:red]}"},
        {"a { x; }", "R[a]{Dx=[]}"},
        {"a { ; ; x: 1 }", "R[a]{Dx=1[number:1]}"},
        // Stray text at the top level: a declaration becomes a statement rule, a stray '}'
        // joins the next selector; nothing is lost.
        {"color: red; a{}", "R[color: red]{} R[a]{}"},
        {"a { x: 1 } } b { y: 2 }", "R[a]{Dx=1[number:1]} R[} b]{Dy=2[number:2]}"},
        {"a { b { x: 1 }", "R[a]{R[b]{Dx=1[number:1]}}"},
        // Commas inside strings, brackets and parentheses do not split selectors; strings keep
        // their braces; '@' items inside blocks are rules.
        {"a[title=\"a,b\"], p {}", "R[a[title=\"a,b\"]|p]{}"},
        {":is(h1, h2) a, b {}", "R[:is(h1, h2) a|b]{}"},
        {"@media print { a[x=\"{;\"] { y: 1 } @layer base; @page {} }",
         "R[@media print]{R[a[x=\"{;\"]]{Dy=1[number:1]} R[@layer base]{} R[@page]{}}"},
    });
}

TEST(CssParser, TheEndOfTheTextClosesWhatIsOpen) {
    // A sheet cut short keeps its last declaration, read as a browser reads it.
    ExpectTrees({
        {"a{b:c", "R[a]{Db=c[word:c]}"},
        {"a{b:c;d:e", "R[a]{Db=c[word:c] Dd=e[word:e]}"},
        {"a{content:\"x", "R[a]{Dcontent=\"x\"[word:\"x\"]}"},
        {"a{content:'x\\", "R[a]{Dcontent='x'[word:'x']}"},
        {"a{b:url(x.png", "R[a]{Db=url(x.png)[url:x.png]}"},
        {"@media print{a{b:rgb(1,2", "R[@media print]{R[a]{Db=rgb(1,2)[rgb:1,2]}}"},
        {"a{b:f(\"x;y", "R[a]{Db=f(\"x;y\")[word:f(\"x;y\")]}"},
        {"a{b:", "R[a]{Db=[]}"},
        // A name without ':' at the end is no declaration.
        {"a{b", "R[a]{}"},
    });
}

TEST(CssParser, Comments) {
    ExpectTrees({
        {"/*! keep */", "C!<keep>"},
        {"/** doc **/", "C<doc>"},
        {"/**/", "C<>"},
        {"/***/", "C<>"},
        {"/* one\n   two  \n\n*/", "C<one\r\ntwo>"},
        {"/* open", "C<open>"},
        // A comment in a value is one word of it, kept whole.
        {"a { /* in */ x: 1 /* after */; }", "R[a]{C<in> Dx=1 /* after */[number:1,word:/* after */]}"},
    });
}

TEST(CssParser, DisabledItems) {
    ExpectTrees({
        {"a { /* [DISABLED] color: red; */ }", "R[a]{D-color=red[word:red]}"},
        {"/* [DISABLED] color: red; */", "D-color=red[word:red]"},
        {"/* [disabled] a { x: 1; [-- [disabled] y: 2; --] } */", "R-[a]{Dx=1[number:1] D-y=2[number:2]}"},
        {"/* [disabled] a { x: 1; [-- note --] } */", "R-[a]{Dx=1[number:1] C<note>}"},
        // Three levels of disabled items, as the writer nests them, come back whole.
        {"/* [disabled] m { [-- [disabled] a { [-- [disabled] x: 1; --] } --] }*/",
         "R-[m]{R-[a]{D-x=1[number:1]}}"},
        // Disabled statement rules and rules the classifier calls comments.
        {"/* [disabled] @import url(a.css);*/ ", "R-[@import url(a.css)]{}"},
        {"/* [disabled] @charset \"x\";*/", "R-[@charset \"x\"]{}"},
        {"/* [disabled] a:hover { color: red; } */", "R-[a:hover]{Dcolor=red[word:red]}"},
        {"/* [disabled] a {} */", "R-[a]{}"},
        {"/* [disabled] a{color:red} */", "R-[a]{Dcolor=red[word:red]}"},
        // Content that cannot be placed never runs past its end.
        {"/* [disabled]x */", ""},
        {"/* [disabled]} */", ""},
        {"/* [disabled] */", ""},
        {"/* [disabled] [-- */", "C<>"},
    });
}

TEST(CssParser, QuotesEscapesAndParentheses) {
    ExpectTrees({
        // An escaped quote does not end the string.
        {"a { content: \"\\\"\"; color: red } b { margin: 0 }",
         "R[a]{Dcontent=\"\\\"\"[word:\"\\\"\"] Dcolor=red[word:red]} R[b]{Dmargin=0[number:0]}"},
        // The ':' look-ahead skips quoted strings.
        {"a { content: \"{\"; color: red }", "R[a]{Dcontent=\"{\"[word:\"{\"] Dcolor=red[word:red]}"},
        {"a { content: '}'; }", "R[a]{Dcontent='}'[word:'}']}"},
        // Blanks inside quotes are kept.
        {"a { content: \"a   b\" }", "R[a]{Dcontent=\"a   b\"[word:\"a   b\"]}"},
        // ';' and '}' inside parentheses do not end a value.
        {"a { background: url(data:image/svg+xml;utf8,<svg>}</svg>); color: red }",
         "R[a]{Dbackground=url(data:image/svg+xml;utf8,<svg>}</svg>)[url:data:image/svg+xml;utf8,<svg>}</"
         "svg>] "
         "Dcolor=red[word:red]}"},
        // Unbalanced parentheses fall back to the plain reading.
        {"a { width: calc(100% ; color: red } b { x: 1 }",
         "R[a]{Dwidth=calc(100%[word:calc(100%] Dcolor=red[word:red]} R[b]{Dx=1[number:1]}"},
        // A line break ends an open string; reading resumes on the next line.
        {"a { content: \"abc\n color: red; }", "R[a]{Dcontent=\"abc[word:\"abc] Dcolor=red[word:red]}"},
        {"a { content: \"abc;  \n color: red; }", "R[a]{Dcontent=\"abc;[word:\"abc;] Dcolor=red[word:red]}"},
        // Braces in a custom property's value are part of it; unbalanced ones are not.
        {"a { --json: {\"a\":1}; --b:{x:1;y:2}} c{}",
         "R[a]{D--json={\"a\":1}[word:{\"a\":1}] D--b={x:1;y:2}[word:{x:1;y:2}]} R[c]{}"},
        {"a { --x:{;c:d }", "R[a]{R[--x:]{Dc=d[word:d]}}"},
        {"a { --x: {\n c: d; } }", "R[a]{R[--x:]{Dc=d[word:d]}}"},
        {"a { --x:hover{c:d} }", "R[a]{D--x=hover{c:d}[word:hover{c:d}]}"},
    });
}

TEST(CssParser, BytesAreKept) {
    const std::string latin1 = "p.caf\xE9 { content: \"\xE9t\xE9\"; font-family: Bj\xF6rk }";
    EXPECT_EQ(ParseDump(latin1, nullptr, {false, true}),
              "R[p.caf\xE9]{Dcontent=\"\xE9t\xE9\" Dfont-family=Bj\xF6rk}");
    const std::string nul("a { x: \0; }", 11);
    EXPECT_EQ(ParseDump(nul, nullptr, {false, true}), std::string("R[a]{Dx=\0}", 10));
}

TEST(CssParser, DeepNestingIsBoundedAndKeepsEverything) {
    std::string deep;
    const int levels = 1000;
    for (int i = 0; i < levels; ++i)
        deep += "a" + std::to_string(i) + "{x:" + std::to_string(i) + ";";
    deep += std::string(levels, '}') + " z{y:1}";
    CCSSParser doc;
    doc.Parse(nullptr, deep);
    ASSERT_TRUE(csstest::TreeIsSound(doc.root, 0, CCSSParser::kMaxNesting + 2));
    int rules = 0, declarations = 0;
    std::vector<const css_node_tag*> stack{doc.root};
    while (!stack.empty()) {
        const auto* n = stack.back();
        stack.pop_back();
        rules += n->type == CSS_NODE_RULE;
        declarations += n->type == CSS_NODE_DECLARATION;
        for (const auto* c : CssChildrenOf(n))
            stack.push_back(c);
    }
    EXPECT_EQ(rules, levels + 2);  // the root and z too
    EXPECT_EQ(declarations, levels + 1);
    EXPECT_EQ(csstest::Dump(doc.root->children.back()), "R[z]{Dy=1[number:1]}");

    // Unclosed blocks and deeply nested disabled markers do not exhaust the stack either.
    std::string open(200000, '{');
    CCSSParser other;
    other.Parse(nullptr, open);
    EXPECT_TRUE(csstest::TreeIsSound(other.root, 0, CCSSParser::kMaxNesting + 2));
    std::string markers = "/* [disabled] ";
    for (int i = 0; i < 2000; ++i)
        markers += "[-- [disabled] a{";
    CCSSParser third;
    third.Parse(nullptr, markers);
    EXPECT_TRUE(csstest::TreeIsSound(third.root, 0, CCSSParser::kMaxNesting + 2));
}

TEST(CssParser, SelectorsAndNodeRemoval) {
    CCSSParser doc;
    doc.Parse(nullptr, "a { x: 1; y: 2 }");
    auto* rule = static_cast<css_rule_tag*>(doc.root->children[0]);
    SetCssRuleSelectors(rule, " h1 ,h2 , { ignored");
    EXPECT_EQ(csstest::Dump(rule, {false, true}), "R[h1|h2|]{Dx=1 Dy=2}");
    css_node_tag* x = rule->children[0];
    RemoveCssNode(x, false);
    EXPECT_EQ(x->parent, nullptr);
    RemoveCssNode(x, false);  // no longer listed: nothing happens
    EXPECT_EQ(csstest::Dump(rule, {false, true}), "R[h1|h2|]{Dy=2}");
    FreeCssNode(x);
    RemoveCssNode(rule->children[0], true);
    EXPECT_TRUE(rule->children.empty());

    auto* d = new css_attribute_tag;
    SetCssDeclarationValue(" 1px  red", d, nullptr);
    EXPECT_EQ(d->value, " 1px  red");
    EXPECT_EQ(d->parts.size(), 2u);
    FreeCssNode(d);
}

// Only rules hold children; every kind is freed as what it is, with its sub-tree.
TEST(CssParser, OnlyRulesHoldChildren) {
    CCSSParser doc;
    doc.Parse(nullptr, "/* c */ a { x: 1; b { y: 2 } /* d */ }");
    const auto& top = doc.root->children;
    ASSERT_EQ(top.size(), 2u);
    const css_node_tag* a = top[1];
    ASSERT_EQ(CssChildCount(a), 3u);
    struct Case {
        const css_node_tag* node;
        bool rule;
        size_t children;
    } cases[] = {{doc.root, true, 2},
                 {top[0], false, 0},
                 {a, true, 3},
                 {CssChildrenOf(a)[0], false, 0},
                 {CssChildrenOf(a)[1], true, 1},
                 {CssChildrenOf(a)[2], false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AsCssRule(c.node) != nullptr, c.rule) << c.node->type;
        EXPECT_EQ(CssChildCount(c.node), c.children) << c.node->type;
        EXPECT_EQ(CssChildrenOf(c.node).size(), c.children) << c.node->type;
        for (const css_node_tag* child : CssChildrenOf(c.node))
            EXPECT_EQ(child->parent, c.node);
    }
    EXPECT_EQ(AsCssRule(static_cast<const css_node_tag*>(nullptr)), nullptr);
    EXPECT_TRUE(CssChildrenOf(nullptr).empty());
    // A detached sub-tree of every kind, its tokens read, freed on its own.
    css_node_tag* detached = doc.root->children[1];
    static_cast<css_attribute_tag*>(CssChildrenOf(detached)[0])->parts.size();
    RemoveCssNode(detached, true);
    ASSERT_EQ(doc.root->children.size(), 1u);
    EXPECT_EQ(doc.root->children[0]->type, CSS_NODE_COMMENT);
}

TEST(CssParser, ParseAppendsAndParseIntoTakesAnyParent) {
    CCSSParser doc;
    doc.Parse(nullptr, "a{}");
    doc.Parse(nullptr, "b{}");
    EXPECT_EQ(csstest::DumpChildren(doc.root, {}), "R[a]{} R[b]{}");
    doc.ParseInto("x: 1;", AsCssRule(doc.root->children[0]));
    EXPECT_EQ(csstest::DumpChildren(doc.root, {}), "R[a]{R[x: 1]{}} R[b]{}");
}

TEST(CssParser, LoadFile) {
    CCSSParser doc;
    const testutil::TempFile bomFile("\xEF\xBB\xBF");
    const std::string& bomOnly = bomFile.Path();
    ASSERT_TRUE(doc.LoadFile(bomOnly, nullptr));
    EXPECT_EQ(doc.filePath, bomOnly);
    ASSERT_NE(doc.root, nullptr);
    EXPECT_TRUE(doc.root->children.empty());

    doc.FreeDocument();
    const testutil::TempFile crlf("\xEF\xBB\xBF/* a\r\nb */\r\nh1,\r\nh2\r\n{ x: 1;\r\n}\r\n\rp{}");
    ASSERT_TRUE(doc.LoadFile(crlf.Path(), nullptr));
    EXPECT_EQ(csstest::DumpChildren(doc.root, {false, true}), "C<a\r\nb> R[h1|h2]{Dx=1} R[p]{}");

    // A file that cannot be read leaves the document unbound to it.
    doc.FreeDocument();
    EXPECT_FALSE(doc.LoadFile("/nonexistent/dir/x.css", nullptr));
    EXPECT_TRUE(doc.filePath.empty());
    EXPECT_EQ(doc.root, nullptr);
}

TEST(CssParser, ClassifyDisabledStatement) {
    const struct {
        const char* text;
        DisabledStatement kind;
    } cases[] = {
        {"b { font: 12px; }", DisabledStatement::kRule}, {"color: red;", DisabledStatement::kDeclaration},
        {"color: red", DisabledStatement::kDeclaration}, {"a:hover { x: 1; }", DisabledStatement::kComment},
        {"a {}", DisabledStatement::kComment},           {"note", DisabledStatement::kComment},
        {"x > y: 1;", DisabledStatement::kComment},      {"a:b {", DisabledStatement::kComment},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyDisabledStatement(c.text, strlen(c.text)), c.kind) << c.text;
}

// A value read with a colour list that a reload replaced still tells its colours with that list:
// the document holds it until its tree goes.
TEST(CssParser, TheDocumentHoldsTheColourListsItsValuesWereReadWith) {
    auto first = std::make_shared<CssColorList>(ListOf({"Darkish"}));
    auto second = std::make_shared<CssColorList>(ListOf({"Whitish"}));
    const std::weak_ptr<CssColorList> firstHeld = first;
    const std::weak_ptr<CssColorList> secondHeld = second;
    CCSSParser doc;
    doc.SetColors(first);
    doc.Parse(doc.colors, "a { color: darkish }");
    doc.SetColors(second);
    EXPECT_EQ(doc.ColorTable(), second);
    first.reset();
    second.reset();
    ASSERT_FALSE(firstHeld.expired());
    const auto* color = static_cast<const css_attribute_tag*>(AsCssRule(doc.root->children[0])->children[0]);
    ASSERT_EQ(color->parts.size(), 1u);
    EXPECT_EQ(color->parts[0]->type, CSS_VALUE_NAMED_COLOR);

    // A list set once the tree is gone lets the earlier ones go.
    doc.FreeDocument();
    doc.SetColors(std::make_shared<CssColorList>(ListOf({"Other"})));
    EXPECT_TRUE(firstHeld.expired());
    EXPECT_TRUE(secondHeld.expired());
    // A list set through the bare pointer, held elsewhere, comes unowned.
    const CssColorList outside = ListOf({"Outside"});
    doc.colors = &outside;
    EXPECT_EQ(doc.ColorTable().get(), &outside);
    EXPECT_EQ(doc.ColorTable().use_count(), 0);
}
