// Written documents read back as the same tree, under every formatting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/base/StringHelpers.h"

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "tests/css/CssReferenceTest.h"
#include "tests/css/CssTreeDump.h"
#include "tests/support/TempFolder.h"

using namespace csstest;

namespace {

const char* const kCorpus =
    "/* head */\n"
    "@media screen { /* [disabled] @import url(a.css);*/ a:hover { color: red; /* [disabled] margin: 0; */ } "
    "}\n"
    "/* [disabled] b { x: 1; [-- [disabled] y: 2; --] [-- note --] } */\n"
    "@supports (display:grid) { /* [disabled] @media print { [-- [disabled] c { [-- [disabled] z: 3; --] } "
    "--] } */"
    " d { w: url(\"a b.png\") } }\n"
    "/* [disabled] color: blue; */\n"
    "e { content: \"\\\"{;}\"; font-family: 'Times New Roman', serif; margin: 1rem 0.5s 1e3 -2.5% }\n"
    "f { background: url(data:image/svg+xml;utf8,<svg>}</svg>) rgb(0 0 0 / 50%); q: \"a   b\" }\n"
    "/*! one\n two */ g { }\n"
    "p.caf\xE9 { font-family: Bj\xF6rk; }\n";

std::string Dumped(const CCSSParser& doc, int32_t flags) {
    return DumpChildren(doc.root, {true, (flags & 0x44) == 0, false, true});
}

std::string WriteAndRead(const CCSSParser& doc, int32_t flags) {
    CCSSParser copy;
    copy.flags = flags;
    std::string text;
    CssFormatContext context;
    InitCssFormatContext(context, flags, doc.root);
    std::vector<std::string> pieces;
    WriteCssBlock(doc.root, pieces, context, nullptr, nullptr);
    copy.Parse(nullptr, base::Join(pieces, ""));
    return Dumped(copy, flags);
}

// What the writer normalises besides blanks: the names of rgb(), rgba() and url() and units
// are written in lower case.
std::vector<Row> LowerCaseForms(std::vector<Row> rows) {
    for (auto& row : rows) {
        if (row.kind != 'D')
            continue;
        std::string lower = base::ToLowerCopy(row.text);
        for (const char* form : {"rgba(", "rgb(", "url("}) {
            for (size_t at = lower.find(form); at != std::string::npos; at = lower.find(form, at + 1))
                row.text.replace(at, strlen(form), form);
        }
    }
    return rows;
}

void ForEachNode(css_node_tag* node, const std::function<void(css_node_tag*)>& visit) {
    for (auto* child : CssChildrenOf(node)) {
        visit(child);
        ForEachNode(child, visit);
    }
}

}  // namespace

TEST(CssRoundTrip, EveryFlagValueKeepsTheTree) {
    CCSSParser doc;
    doc.Parse(nullptr, kCorpus);
    for (int32_t flags = 0; flags < 256; ++flags)
        EXPECT_EQ(WriteAndRead(doc, flags), Dumped(doc, flags)) << flags;
}

TEST(CssRoundTrip, DisabledAtEveryDepth) {
    // Each rule and declaration of the corpus disabled in turn, and all of them at once.
    CCSSParser probe;
    probe.Parse(nullptr, kCorpus);
    int count = 0;
    ForEachNode(probe.root, [&count](css_node_tag* n) { count += n->type != CSS_NODE_COMMENT; });
    for (int target = -1; target < count; ++target) {
        CCSSParser doc;
        doc.Parse(nullptr, kCorpus);
        int index = 0;
        ForEachNode(doc.root, [&](css_node_tag* n) {
            if (n->type == CSS_NODE_COMMENT)
                return;
            if (target < 0 || index == target)
                n->enabled = 0;
            ++index;
        });
        for (int32_t flags = 0; flags < 256; ++flags)
            ASSERT_EQ(WriteAndRead(doc, flags), Dumped(doc, flags))
                << "node " << target << " flags " << flags;
    }
}

TEST(CssRoundTrip, UnusualInputReadsBackTheSame) {
    // Cases where writing once changed the tree before: a ';' ending a broken string, a string
    // or parenthesis left open under compression, nested '@' statements, rgb without '(',
    // comment markers inside disabled items, an unclosed url( over lines of blanks in a
    // disabled item, rules named like custom properties, an escaped blank or line break last in
    // rgb(), which must not come to escape its ')' when a later parenthesis holds a ';' or '}'.
    const char* const cases[] = {
        "a { content: \"abc;\n color: red; }",
        "{x:(}\"",
        "{r:'\n}",
        "a { x: calc(1px; y: f(2)) }",
        "@media print { @page {} @layer base; b { c: d } }",
        "a { font: rgbx rgb 1px; }",
        "/* [disabled] a/**/b { x: '/*' y; } */",
        "a { x: 1 } /* [disabled] t:\"\n{ } */",
        "a { /* [disabled] b: url(x\n \n y; */ }",
        "a { --x: {\n c: d; } --y: {} --z: {;} }",
        "p { a: rgb(\\\n) f(;) }",
        "p { a: rgb(1\\ ) f(;) }",
        "{a:rgb(\\\n)(})",
    };
    for (const char* text : cases) {
        CCSSParser doc;
        doc.Parse(nullptr, text);
        for (int32_t flags = 0; flags < 256; ++flags)
            EXPECT_EQ(WriteAndRead(doc, flags), Dumped(doc, flags)) << text << " flags " << flags;
    }
}

TEST(CssRoundTrip, OneLineCasesWriteTheirMeaningAndTheSameTwice) {
    const struct {
        const char* text;
        int32_t flags;
        const char* written;
    } cases[] = {
        // Words that only begin with a construct's name stay whole; the constructs still read.
        {"a{animation-name:transparentFade;x:rgbx rgbaFoo urlFade rgb 1px}", 0x40,
         "a{animation-name:transparentFade;x:rgbx rgbaFoo urlFade rgb 1px}\n"},
        {"a{b:transparent,Transparent;c:rgb (1, 2, 3) url( a.png );d:linear-gradient(red,transparent)}", 0x40,
         "a{b:transparent , Transparent;c:rgb(1,2,3) url(a.png);d:linear-gradient(red , transparent )}\n"},
        // Math functions inside rgb() keep the blanks around their '+' and '-'.
        {"a{color:rgb(0, calc(10 + 5), 0);c:rgba(0,0,calc(10  -  -5),.5)}", 0x40,
         "a{color:rgb(0,calc(10 + 5) , 0 );c:rgba(0,0,calc(10 - -5) , .5)}\n"},
        // IE hacks stay attached to the number or colour before them.
        {"a{margin-top:1px\\9;color:#000\\9;width:100%\\9;x:0\\9;y:rgb(1,2,3)\\9;z:1rem\\9}", 0x40,
         "a{margin-top:1px\\9;color:#000\\9;width:100%\\9;x:0\\9;y:rgb(1,2,3)\\9;z:1rem\\9}\n"},
        // A comment whose first line is only '*'.
        {"/*\n *\n * a\n */", 0, "/* a */\n"},
        {"/*!\n *\n * a\n *\n * b\n */ x{}", 0x39, "\n/*! a\n *  \n *  b\n */\nx\n{\n}\n"},
        // Custom properties whose values hold braces stay declarations, disabled ones too.
        {"a{--json:{\"a\":1};--b:{x:1;y:2};c:d}", 0x40, "a{--json:{\"a\":1};--b:{x:1;y:2};c:d}\n"},
        {"a{/* [disabled] --j:{\"a\":1}; */}", 0x40, "a{/* [disabled] --j:{\"a\":1}; */}\n"},
    };
    std::string inputs, outputs;
    for (const auto& c : cases) {
        CCSSParser doc;
        doc.Parse(nullptr, c.text);
        doc.flags = c.flags;
        std::string once, twice;
        doc.FormatDocument(once);
        EXPECT_EQ(once, c.written) << c.text;
        CCSSParser again;
        again.Parse(nullptr, once);
        again.flags = c.flags;
        again.FormatDocument(twice);
        EXPECT_EQ(twice, once) << c.text;
        inputs += std::string(c.text) + "\n";
        outputs += once + "\n";
    }
    // The reference parser reads the same rules and declarations from what was written.
    const testutil::TempFile in(inputs), out(outputs);
    const auto expected = LowerCaseForms(ReferenceRows(in.Path()));
    const auto got = LowerCaseForms(ReferenceRows(out.Path()));
    const long at = FirstDifference(got, expected);
    EXPECT_EQ(at, -1) << (at >= 0 && at < static_cast<long>(got.size()) ? got[at].text : "(none)") << " / "
                      << (at >= 0 && at < static_cast<long>(expected.size()) ? expected[at].text : "(none)");
}

TEST(CssRoundTrip, RuleOfManySelectorsIsWrittenWhole) {
    // Writing keeps no per-selector rescan of what came before: each selector is looked at once.
    CCSSParser doc;
    doc.Parse(nullptr, "a{}");
    auto* rule = static_cast<css_rule_tag*>(doc.root->children[0]);
    rule->selectors.clear();
    std::string plain, split;
    for (int i = 0; i < 8000; ++i) {
        rule->selectors.push_back(".s" + std::to_string(i) + " a:hover");
        plain += (i ? ", " : "") + rule->selectors.back();
        split += (i ? ",\n" : "") + rule->selectors.back();
    }
    std::string out;
    doc.flags = 0;
    doc.FormatDocument(out);
    EXPECT_EQ(out, plain + " {\n}\n");
    doc.flags = 0x02;
    doc.FormatDocument(out);
    EXPECT_EQ(out, split + " {\n}\n");
    // An open parenthesis keeps the selectors after it on its line; an open string ends at
    // the end of its line.
    rule->selectors = {"a", ":is(b", "c", "d[x='y", "e"};
    doc.FormatDocument(out);
    EXPECT_EQ(out, "a,\n:is(b, c, d[x='y\n, e\n {\n}\n");
}

TEST(CssRoundTrip, SavingTwiceWritesTheSameText) {
    for (int32_t flags : {0x00, 0x39, 0x40, 0xC0, 0xFF}) {
        CCSSParser once;
        once.Parse(nullptr, kCorpus);
        once.flags = flags;
        std::string first, second;
        once.FormatDocument(first);
        CCSSParser twice;
        twice.Parse(nullptr, first);
        twice.flags = flags;
        twice.FormatDocument(second);
        EXPECT_EQ(second, first) << flags;
    }
}

namespace {

// The text of a document written in flags, read and written again: the text of a second save.
std::pair<std::string, std::string> WrittenTwice(const CCSSParser& doc, int32_t flags) {
    std::string first, second;
    CssFormatContext context;
    InitCssFormatContext(context, flags, doc.root);
    AppendCssDocument(doc.root, context, first);
    CCSSParser again;
    again.Parse(nullptr, first);
    InitCssFormatContext(context, flags, again.root);
    AppendCssDocument(again.root, context, second);
    return {first, second};
}

}  // namespace

// The formats in blocks of 32, so that each block is a test of its own that runs beside the others.
constexpr int32_t kFormatBlock = 32;
class CssRoundTripFormats : public ::testing::TestWithParam<int32_t> {};

TEST_P(CssRoundTripFormats, EveryFormatWritesASavedSheetTheSameAgain) {
    const int32_t firstFlags = GetParam(), endFlags = GetParam() + kFormatBlock;
    // What one format leaves out (comments, empty items) changes nothing around it: the ';' of
    // the item before, the empty lines, a block that holds only what is left out.
    const char* const cases[] = {
        "a{b:c; /* x */\n}",
        "a{b:c;/* x */d:e;/**/}",
        "/**/ b{} /* c */ d{} /* e */ /* f */",
        "@media print { /* only a comment */ } @font-face { /* x */ }",
        "a{b:c; :;}",
        "a{b:c} /* [disabled] d{e:f} */ /* g */",
        "a{b:c",
        "a{content:\"x",
        "a{b:c;d:url(e",
        // A comment whose first line begins "*!", one with lines of blanks, an empty last selector.
        "/* *!*{ */ /* * !x\n y */",
        "/* a\r\n\t\r\n\r\nb */",
        "a, {b:c}",
    };
    for (const char* text : cases) {
        CCSSParser doc;
        doc.Parse(nullptr, text);
        for (int32_t flags = firstFlags; flags < endFlags; ++flags) {
            const auto [first, second] = WrittenTwice(doc, flags);
            EXPECT_EQ(second, first) << text << " flags " << flags;
        }
    }
    for (const auto& path : PublishedStyleSheets()) {
        CCSSParser doc;
        ASSERT_TRUE(doc.LoadFile(path, nullptr)) << path;
        for (int32_t flags = firstFlags; flags < endFlags; ++flags) {
            const auto [first, second] = WrittenTwice(doc, flags);
            if (second == first)
                continue;
            const auto at =
                std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
            const auto from = std::max<std::ptrdiff_t>(0, at - 60);
            ADD_FAILURE() << path << " flags " << flags << " at " << at << ":\n"
                          << first.substr(from, 120) << "\n--- then ---\n"
                          << second.substr(from, 120);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CssRoundTripFormats, ::testing::Range(0, 256, kFormatBlock));

TEST(CssRoundTrip, PublishedStyleSheetsKeepEverySelectorAndDeclaration) {
    for (const auto& path : PublishedStyleSheets()) {
        CCSSParser doc;
        ASSERT_TRUE(doc.LoadFile(path, nullptr)) << path;
        const auto original = LowerCaseForms(RowsOf(doc.root));
        for (int32_t flags : {0x00, 0x39, 0x03, 0x40, 0xC0}) {
            doc.flags = flags;
            std::string text;
            doc.FormatDocument(text);
            CCSSParser again;
            again.Parse(nullptr, text);
            const auto rows = LowerCaseForms(RowsOf(again.root));
            const long at = FirstDifference(rows, original);
            EXPECT_EQ(at, -1) << path << " flags " << flags << ": "
                              << (at >= 0 && at < static_cast<long>(rows.size()) ? rows[at].text : "(none)")
                              << " / "
                              << (at >= 0 && at < static_cast<long>(original.size()) ? original[at].text
                                                                                     : "(none)");
        }
    }
}

namespace {

// Every rule and declaration of the tree set to enabled.
void SetAllEnabled(css_node_tag* node, int32_t enabled) {
    ForEachNode(node, [enabled](css_node_tag* n) {
        if (n->type != CSS_NODE_COMMENT)
            n->enabled = enabled;
    });
}

// The rows with their comments (outside strings) taken out: where a comment next to a value
// ends up is no part of its meaning.
std::vector<Row> WithoutComments(std::vector<Row> rows) {
    for (auto& row : rows) {
        std::string text;
        char quote = 0;
        for (size_t i = 0; i < row.text.size(); ++i) {
            const char c = row.text[i];
            if (!quote && row.text.compare(i, 2, "/*") == 0) {
                const size_t close = row.text.find("*/", i + 2);
                i = close == std::string::npos ? row.text.size() : close + 1;
                text += ' ';
                continue;
            }
            text += c;
            if (c == '\\' && i + 1 < row.text.size())
                text += row.text[++i];
            else if (quote && c == quote)
                quote = 0;
            else if (!quote && (c == '"' || c == '\''))
                quote = c;
        }
        row.text = NormaliseBlanks(text);
    }
    return rows;
}

std::string Written(const CCSSParser& doc, int32_t flags) {
    CssFormatContext context;
    InitCssFormatContext(context, flags, doc.root);
    std::string text;
    AppendCssDocument(doc.root, context, text);
    return text;
}

}  // namespace

// Comments, strings and escapes inside values and selectors keep what they hold, written and read
// back in every formatting, enabled and disabled: a comment's ';', '{' or '}' ends no value, a
// "*/", "[--" or "--]" in a string, a value's comment or a bare value survives the disabled
// markers, and an escaped ',' or blank splits nothing.
TEST(CssRoundTrip, CommentsStringsAndEscapesKeepTheirMeaning) {
    const struct {
        const char* text;
        const char* tree;  // as read: selectors split by '|', declarations name=value
    } cases[] = {
        {"a{color:red /* x; y */ ;margin:1px}", "R[a]{Dcolor=red /* x; y */ Dmargin=1px}"},
        {"a{color:red /* } */;top:0}", "R[a]{Dcolor=red /* } */ Dtop=0}"},
        {"a{margin:1px/* a{ */}b{top:0}", "R[a]{Dmargin=1px/* a{ */} R[b]{Dtop=0}"},
        {"a{margin:0 auto /* centre */}", "R[a]{Dmargin=0 auto /* centre */}"},
        {"a{margin:0 /* x */;top:1px/**/}", "R[a]{Dmargin=0 /* x */ Dtop=1px/**/}"},
        {"a{content:\"*/\";quotes:\"[--\" \"--]\";x:'*/ a'}",
         "R[a]{Dcontent=\"*/\" Dquotes=\"[--\" \"--]\" Dx='*/ a'}"},
        {"a{content:'/* no comment */';y:\"\\\"*/\"}", "R[a]{Dcontent='/* no comment */' Dy=\"\\\"*/\"}"},
        {".foo\\,bar{top:0}", "R[.foo\\,bar]{Dtop=0}"},
        {"a{font-family:Foo\\ Bar, a\\,b}", "R[a]{Dfont-family=Foo\\ Bar, a\\,b}"},
        {"a{x:a\\;b;y:c\\}}", "R[a]{Dx=a\\;b Dy=c\\}}"},
        {"a{background:url(my\\ file.png)}", "R[a]{Dbackground=url(my\\ file.png)}"},
        {".a\\ {top:0}", "R[.a\\ ]{Dtop=0}"},
        {"a /* , */ b, c /* { */ {top:0}", "R[a /* , */ b|c /* { */]{Dtop=0}"},
        {"[title=\"*/\"], [data-x='[--'] {top:0}", "R[[title=\"*/\"]|[data-x='[--']]{Dtop=0}"},
        {"a{grid-template-columns:[--full] 1fr [x--];b:c}",
         "R[a]{Dgrid-template-columns=[--full] 1fr [x--] Db=c}"},
        {"a{width:calc(1px /* ; */ + 2px)}", "R[a]{Dwidth=calc(1px /* ; */ + 2px)}"},
        {"a{background:url(data:image/svg+xml;utf8,<svg>/*</svg>) no-repeat}",
         "R[a]{Dbackground=url(data:image/svg+xml;utf8,<svg>/*</svg>) no-repeat}"},
        {"@media print{a{b:c/*;*/}}", "R[@media print]{R[a]{Db=c/*;*/}}"},
    };
    const csstest::DumpOptions values{false, false, true};
    std::string inputs, outputs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CCSSParser doc;
        doc.Parse(nullptr, c.text);
        ASSERT_EQ(DumpChildren(doc.root, values), c.tree);
        for (int32_t flags = 0; flags < 256; ++flags)
            EXPECT_EQ(WriteAndRead(doc, flags), Dumped(doc, flags)) << "flags " << flags;

        // Disabled (each item, then all of them), saved, read back and enabled again: the same
        // selectors and value tokens.
        const csstest::DumpOptions tokens{true, false, false};
        const std::string tree = DumpChildren(doc.root, tokens);
        int count = 0;
        ForEachNode(doc.root, [&count](css_node_tag* n) { count += n->type != CSS_NODE_COMMENT; });
        for (int target = -1; target < count; ++target) {
            for (int32_t flags : {0x00, 0x39, 0x40, 0xC0}) {
                CCSSParser disabled;
                disabled.Parse(nullptr, c.text);
                int index = 0;
                ForEachNode(disabled.root, [&](css_node_tag* n) {
                    if (n->type != CSS_NODE_COMMENT && (target < 0 || index++ == target))
                        n->enabled = 0;
                });
                const std::string text = Written(disabled, flags);
                CCSSParser again;
                again.Parse(nullptr, text);
                SetAllEnabled(again.root, 1);
                ASSERT_EQ(DumpChildren(again.root, tokens), tree)
                    << "node " << target << " flags " << flags << ":\n"
                    << text;
                if (target < 0 && flags == 0x39)
                    outputs += Written(again, 0x39) + "\n";
            }
        }
        inputs += std::string(c.text) + "\n";
    }
    // A comment's own "[--" and "--]" in a disabled value are spaced apart (a comment can hold no
    // escape): it stays a comment, and the value stays whole.
    CCSSParser marked;
    marked.Parse(nullptr, "a{margin:0 /* [--x--] */;top:0}");
    SetAllEnabled(marked.root, 0);
    CCSSParser back;
    back.Parse(nullptr, Written(marked, 0x39));
    SetAllEnabled(back.root, 1);
    EXPECT_EQ(DumpChildren(back.root, values), "R[a]{Dmargin=0 /* [ --x-- ] */ Dtop=0}");

    // A comment that the end of the sheet leaves open in a value is closed there, as CSS reads
    // it, so that what follows it when written is no comment.
    CCSSParser open;
    open.Parse(nullptr, "a{color:red /* open");
    EXPECT_EQ(DumpChildren(open.root, values), "R[a]{Dcolor=red /* open*/}");
    for (int32_t flags = 0; flags < 256; ++flags)
        EXPECT_EQ(WriteAndRead(open, flags), Dumped(open, flags)) << "flags " << flags;

    // The reference parser reads the same rules and declarations from what was written after
    // the round through the disabled form.
    const testutil::TempFile in(inputs), out(outputs);
    const auto expected = WithoutComments(ReferenceRows(in.Path()));
    const auto got = WithoutComments(ReferenceRows(out.Path()));
    const long at = FirstDifference(got, expected);
    EXPECT_EQ(at, -1) << (at >= 0 && at < static_cast<long>(got.size()) ? got[at].text : "(none)") << " / "
                      << (at >= 0 && at < static_cast<long>(expected.size()) ? expected[at].text : "(none)");
}

TEST(CssRoundTrip, SelectorStringCutInAnEscapeReadsAsWritten) {
    // The end of the sheet cuts an escape inside a selector's open string: it is dropped, as it
    // is outside a string and in a value, so that no line break written after it is read as
    // escaped; enabled, disabled, and where a disabled comment's trimming leaves it last.
    const struct {
        const char* text;
        const char* selectors;  // as read, split by '|'
        const char* written;    // in the default format
    } cases[] = {
        {"a, b\"x\\", "a|b\"x", "a, b\"x\n {\n}\n"},
        {"/*[disabled]@\"\\", "@\"", "/* [disabled] @\"\n;*/ \n"},
        {"p{}/*[disabled]@q'y\\ */", "p|@q'y", "p {\n}\n/* [disabled] @q'y\n;*/ \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CCSSParser doc;
        doc.Parse(nullptr, c.text);
        std::string selectors;
        for (const auto* node : CssChildrenOf(doc.root))
            for (const auto& selector : static_cast<const css_rule_tag*>(node)->selectors)
                selectors += (selectors.empty() ? "" : "|") + std::string(selector);
        EXPECT_EQ(selectors, c.selectors);
        EXPECT_EQ(Written(doc, CSS_FORMAT_INDENT_PROPERTIES), c.written);
        for (int32_t flags = 0; flags < 256; ++flags) {
            const auto [first, second] = WrittenTwice(doc, flags);
            EXPECT_EQ(second, first) << "flags " << flags;
            CCSSParser again;
            again.Parse(nullptr, first);
            EXPECT_EQ(DumpChildren(again.root, {}), DumpChildren(doc.root, {})) << "flags " << flags;
        }
    }
}
