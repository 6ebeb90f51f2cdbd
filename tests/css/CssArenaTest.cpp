// The document's nodes come from its arena: few allocations per parse, and nodes that leave their
// document (detached for an undo, moved into another document, freed on another thread) stay
// valid after it is freed. The sanitized build reads freed arena nodes as freed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssNodeArena.h"
#include "tests/support/AllocationCount.h"

namespace {

// Allocations made while parsing text into a fresh document, per KB of the text.
double AllocationsPerKB(const std::string& text) {
    CCSSParser doc;
    long allocations;
    {
        testsupport::AllocationCount count;
        doc.Parse(nullptr, text);
        allocations = count.Allocations();
    }
    return allocations / (text.size() / 1024.0);
}

// A sheet as published sheets are: long selector lists, long and short values, comments, an
// '@media' block, written minified or with a line per declaration.
std::string PublishedLikeSheet(bool minified) {
    const char* nl = minified ? "" : "\n";
    const char* indent = minified ? "" : "  ";
    std::string out;
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        if (i % 50 == 0)
            out += "/* Section " + n + ": the components that follow share these rules */" + nl;
        if (i % 100 == 0)
            out += std::string("@media (min-width: 768px) {") + nl;
        out += ".navbar-expand-lg .navbar-nav .dropdown-menu-" + n + ", .btn-group > .btn-" + n +
               ":not(:last-child) {" + nl;
        out += std::string(indent) + "position: absolute;" + nl;
        out += std::string(indent) + "background-color: rgba(0, 0, 0, 0." + n + ");" + nl;
        out += std::string(indent) +
               "transition: color .15s ease-in-out, background-color .15s ease-in-out;" + nl;
        out += std::string(indent) + "margin: 0 " + n + "px;" + nl + "}" + nl;
        if (i % 100 == 99)
            out += std::string("}") + nl;
    }
    return out;
}

css_rule_tag* RuleAt(css_rule_tag* root, size_t i) {
    return AsCssRule(root->children.at(i));
}

css_attribute_tag* DeclarationOf(css_rule_tag* rule, size_t i) {
    css_node_tag* node = rule->children.at(i);
    EXPECT_EQ(node->type, CSS_NODE_DECLARATION);
    return static_cast<css_attribute_tag*>(node);
}

const char kSheet[] =
    "/* a comment long enough to be kept outside its node */\n"
    ".a-selector-longer-than-fifteen, .another-selector-longer-than-fifteen { "
    "transition: color .15s ease-in-out, background-color .15s ease-in-out; color: red }\n"
    ".second-rule-with-a-long-name { margin: 0 auto 0 auto; padding: 1px }\n";

std::string Written(CCSSParser& doc) {
    std::string out;
    doc.FormatDocument(out);
    return out;
}

}  // namespace

TEST(CssNodeArena, AParseTakesFewAllocationsPerKilobyte) {
    // One node, its texts and its lists took an allocation each: 48 to 135 per KB of a
    // published sheet. From the arena a rule of several declarations takes one, for its list of
    // children; a rule of one, as in icon sheets, takes none: the lone child lies in the list.
    for (bool minified : {true, false}) {
        const std::string sheet = PublishedLikeSheet(minified);
        const double perKB = AllocationsPerKB(sheet);
        EXPECT_LT(perKB, 12.0) << (minified ? "minified" : "one declaration a line");
        std::printf("allocations per KB%s: %.1f\n", minified ? " (minified)" : "", perKB);
    }
    std::string icons;
    for (int i = 0; i < 2000; ++i)
        icons +=
            ".icon-" + std::to_string(i) + "::before { content: \"\\f" + std::to_string(100 + i) + "\" }\n";
    const double perKB = AllocationsPerKB(icons);
    EXPECT_LT(perKB, 0.5);
    std::printf("allocations per KB (one declaration a rule): %.2f\n", perKB);
}

TEST(CssNodeArena, DetachedNodesOutliveTheirDocument) {
    auto doc = std::make_unique<CCSSParser>();
    doc->Parse(nullptr, kSheet);
    css_rule_tag* rule = RuleAt(doc->root, 1);
    css_attribute_tag* declaration = DeclarationOf(RuleAt(doc->root, 2), 0);
    css_node_tag* comment = doc->root->children.at(0);
    RemoveCssNode(rule, false);
    RemoveCssNode(declaration, false);
    RemoveCssNode(comment, false);
    doc.reset();  // as an undo history keeps them after the document is closed

    EXPECT_EQ(rule->selectors, (std::vector<std::string>{".a-selector-longer-than-fifteen",
                                                         ".another-selector-longer-than-fifteen"}));
    EXPECT_EQ(DeclarationOf(rule, 0)->value, "color .15s ease-in-out, background-color .15s ease-in-out");
    EXPECT_EQ(declaration->value, "0 auto 0 auto");
    ASSERT_EQ(declaration->parts.size(), 4u);  // tokens read after the document went
    EXPECT_EQ(static_cast<css_comment_tag*>(comment)->text,
              "a comment long enough to be kept outside its node");

    // Put back into another document, edited there, and freed with it.
    CCSSParser other;
    other.Parse(nullptr, ".b { top: 0 }");
    rule->parent = other.root;
    other.root->children.push_back(rule);
    declaration->parent = rule;
    rule->children.push_back(declaration);
    rule->selectors.push_back(".a-third-selector-longer-than-fifteen");
    SetCssDeclarationValue("a value replaced after the document went", DeclarationOf(rule, 1), nullptr);
    other.flags = 0;
    const std::string out = Written(other);
    EXPECT_NE(out.find(".another-selector-longer-than-fifteen"), std::string::npos) << out;
    EXPECT_NE(out.find(".a-third-selector-longer-than-fifteen"), std::string::npos) << out;
    EXPECT_NE(out.find("0 auto 0 auto"), std::string::npos) << out;
    FreeCssNode(comment);
}

TEST(CssNodeArena, TextsMovedOutOfNodesOwnTheirCopy) {
    CssString value;
    CssString name;
    CssStringList selectors;
    {
        CCSSParser doc;
        doc.Parse(nullptr, kSheet);
        css_rule_tag* rule = RuleAt(doc.root, 1);
        css_attribute_tag* declaration = DeclarationOf(rule, 0);
        value = std::move(declaration->value);
        CssString moved(std::move(DeclarationOf(rule, 1)->value));
        name = std::move(moved);
        selectors = std::move(rule->selectors);
        std::swap(RuleAt(doc.root, 2)->selectors[0], selectors[1]);
    }
    EXPECT_EQ(value, "color .15s ease-in-out, background-color .15s ease-in-out");
    EXPECT_EQ(name, "red");
    EXPECT_EQ(selectors,
              (std::vector<std::string>{".a-selector-longer-than-fifteen", ".second-rule-with-a-long-name"}));
}

TEST(CssNodeArena, RepeatedLongNamesShareOneText) {
    // The first of them read from a disabled declaration, whose text is gone before the parse ends.
    CCSSParser doc;
    doc.Parse(nullptr,
              ".a { /* [disabled]-webkit-transition-duration: 1s; */ } "
              ".b { -webkit-transition-duration: 2s; color: red } .c { -webkit-transition-duration: 3s }");
    const css_attribute_tag* disabled = DeclarationOf(RuleAt(doc.root, 0), 0);
    const css_attribute_tag* second = DeclarationOf(RuleAt(doc.root, 1), 0);
    const css_attribute_tag* third = DeclarationOf(RuleAt(doc.root, 2), 0);
    EXPECT_FALSE(disabled->enabled);
    for (const css_attribute_tag* declaration : {disabled, second, third})
        EXPECT_EQ(declaration->name, "-webkit-transition-duration");
    EXPECT_EQ(second->name.data(), disabled->name.data());
    EXPECT_EQ(third->name.data(), disabled->name.data());
    EXPECT_EQ(third->value, "3s");
    // A change to one leaves the others as they were.
    DeclarationOf(RuleAt(doc.root, 1), 0)->name = "-webkit-transition-delay";
    EXPECT_EQ(third->name, "-webkit-transition-duration");
    doc.flags = 0;
    EXPECT_EQ(Written(doc),
              ".a {\n/* [disabled] -webkit-transition-duration: 1s; */\n}\n"
              ".b {\n-webkit-transition-delay: 2s;\ncolor: red;\n}\n"
              ".c {\n-webkit-transition-duration: 3s;\n}\n");
}

TEST(CssNodeArena, TreesTakenFromADocumentAndFreedAnywhere) {
    CCSSParser doc;
    doc.Parse(nullptr, PublishedLikeSheet(true));
    // Nodes detached for an undo, a tree taken out to be freed on a worker, and the document
    // read again meanwhile: each frees its nodes when and where it is done with them.
    std::vector<css_node_tag*> detached;
    ASSERT_GE(doc.root->children.size(), 4u);
    for (size_t i = 0; i < doc.root->children.size(); i += 2)
        detached.push_back(doc.root->children[i]);
    for (css_node_tag* node : detached)
        RemoveCssNode(node, false);
    css_rule_tag* taken = std::exchange(doc.root, nullptr);
    auto* edited = new css_rule_tag;  // a node made by an edit, in a parsed tree
    edited->parent = taken;
    taken->children.push_back(edited);
    std::thread worker([taken] { FreeCssNode(taken); });
    doc.Parse(nullptr, kSheet);
    for (css_node_tag* node : detached)
        FreeCssNode(node);
    worker.join();
    EXPECT_EQ(doc.root->children.size(), 3u);

    // Nodes read from clipboard text by a parser of their own, moved into the document.
    {
        CCSSParser clipboard;
        clipboard.Parse(nullptr, ".pasted-rule-with-a-long-name { color: blue }");
        css_node_tag* pasted = clipboard.root->children.at(0);
        RemoveCssNode(pasted, false);
        pasted->parent = doc.root;
        doc.root->children.push_back(pasted);
    }
    doc.flags = 0;
    EXPECT_NE(Written(doc).find(".pasted-rule-with-a-long-name"), std::string::npos);
    RemoveCssNode(doc.root->children.back(), true);
    doc.FreeDocument();
    EXPECT_EQ(doc.root, nullptr);
}

TEST(CssBlockPool, KeepsFreedBlocksUpToItsBoundAndHandsOutTheSmallestThatFits) {
    CssBlockPool pool(300);
    size_t got = 0;
    void* a = pool.Take(100, got);
    EXPECT_EQ(got, 100u);
    void* b = pool.Take(200, got);
    void* c = pool.Take(50, got);
    pool.Give(b, 200);
    pool.Give(a, 100);
    pool.Give(c, 50);  // beyond the bound: freed
    EXPECT_EQ(pool.KeptBytes(), 300u);
    EXPECT_EQ(pool.Take(80, got), a);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(pool.Take(80, got), b);
    EXPECT_EQ(got, 200u);
    EXPECT_EQ(pool.KeptBytes(), 0u);
    void* fresh = pool.Take(80, got);
    EXPECT_NE(fresh, nullptr);
    pool.Give(fresh, got);
    pool.Give(a, 100);
    pool.Give(b, 200);  // what is kept is freed with the pool
}

TEST(CssBlockPool, ADocumentReadsIntoTheBlocksOfOneFreedBefore) {
    const auto pool = std::make_shared<CssBlockPool>();
    const std::string sheet = PublishedLikeSheet(true);
    const css_rule_tag* firstRoot = nullptr;
    {
        CCSSParser first;
        first.blockPool = pool;
        first.Parse(nullptr, sheet);
        firstRoot = first.root;
        EXPECT_EQ(pool->KeptBytes(), 0u);
    }
    const size_t kept = pool->KeptBytes();
    EXPECT_GT(kept, sheet.size());

    // A node kept from a document holds its arena, and the blocks come back when it goes.
    CCSSParser second;
    second.blockPool = pool;
    second.Parse(nullptr, sheet);
    EXPECT_EQ(second.root, firstRoot);
    EXPECT_EQ(pool->KeptBytes(), 0u);
    EXPECT_EQ(Written(second), [&] {
        CCSSParser plain;
        plain.Parse(nullptr, sheet);
        return Written(plain);
    }());
    css_node_tag* kept1 = second.root->children.at(1);
    RemoveCssNode(kept1, false);
    second.FreeDocument();
    EXPECT_EQ(pool->KeptBytes(), 0u);
    std::thread([kept1] { FreeCssNode(kept1); }).join();  // freed on another thread
    EXPECT_EQ(pool->KeptBytes(), kept);
}

TEST(CssNodeList, GrowsInsertsErasesMovesAndIsSizedOnceByTheParser) {
    css_rule_tag a, b, c, d;
    CssNodeList list{&a, &c};
    list.insert(list.begin() + 1, &b);
    list.push_back(&d);
    EXPECT_EQ(list, (CssNodeList{&a, &b, &c, &d}));
    list.erase(list.begin(), list.begin() + 2);
    EXPECT_EQ(list, (CssNodeList{&c, &d}));
    CssNodeList moved(std::move(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved, (CssNodeList{&c, &d}));
    list = moved;  // a copy
    moved.erase(moved.begin());
    EXPECT_EQ(list, (CssNodeList{&c, &d}));
    EXPECT_THROW(list.at(2), std::out_of_range);

    // A lone child lies in the head, and leaves it when a second comes; a null one never does.
    CssNodeList one;
    one.push_back(&a);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front(), &a);
    one.insert(one.begin(), &b);
    EXPECT_EQ(one, (CssNodeList{&b, &a}));
    one.erase(one.begin());
    one.shrink_to_fit();
    EXPECT_EQ(one, CssNodeList{&a});
    one.erase(one.begin());
    EXPECT_TRUE(one.empty());
    one.push_back(nullptr);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front(), nullptr);
    one.clear();
    EXPECT_TRUE(one.empty());

    static_assert(sizeof(CssNodeList) == 8, "a rule's children take a pointer's room");

    CCSSParser doc;
    doc.Parse(nullptr, ".a { color: red; margin: 0 } @media print { .b { padding: 0 } }");
    css_rule_tag* rule = RuleAt(doc.root, 0);
    EXPECT_EQ(rule->children.size(), 2u);
    EXPECT_EQ(rule->children.capacity(), 2u);
    doc.ParseInto(".c { top: 0 }", rule);
    ASSERT_EQ(rule->children.size(), 3u);
    EXPECT_EQ(AsCssRule(rule->children[2])->selectors, CssStringList{".c"});
    EXPECT_EQ(Written(doc),
              ".a {\n\tcolor: red;\n\tmargin: 0;\n\t.c {\n\t\ttop: 0;\n\t}\n}\n"
              "@media print {\n\t.b {\n\t\tpadding: 0;\n\t}\n}\n");
}
