// Rows from a document, the filter and its term matching, the colour collection and the
// modified mark.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>

#include "tests/views/GridTestSupport.h"
#include "views/model/FilterTermMatcher.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes the program holds (its runtime provides it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using gridtest::GridFixture;

namespace {

TEST(GridRows, BuildShapes) {
    struct Case {
        const char* css;
        const char* rows;
    } cases[] = {
        {"", "+R"},
        {"@media screen { a { color: red } }", "R(@media screen)[R(a)[D(color|red) +P] +R] +R"},
        {"a, b\n{ margin: 0 auto; }", "R(a, b)[D(margin|0 auto) +P] +R"},
        {"/* one\n\ttwo  \n\nfour */", "C(one)[L(two) L(four)] +R"},
        {"/* x\ty  */", "C(x    y) +R"},
        {"a { color: red; b { top: 1px } }", "R(a)[D(color|red) R(b)[D(top|1px) +P] +P] +R"},
        // A statement holds nothing: no placeholder.
        {"@import url(x.css);", "R(@import url(x.css)) +R"},
        {"{ top: 0 }", "R()[D(top|0) +P] +R"},
        {"/* [disabled] a { top: 0 } */", "!R(a)[D(top|0) +P] +R"},
    };
    for (const Case& c : cases) {
        GridFixture f(c.css);
        EXPECT_EQ(f.Dump(), c.rows) << c.css;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.css;
    }
}

TEST(GridRows, WithoutSessionPathOrDocumentTheGridStaysEmpty) {
    GridFixture f("a { top: 0 }");
    f.grid.Rebuild(0, "css/main.css", &f.document);
    EXPECT_TRUE(f.grid.Tree().Rows().empty());
    f.grid.Rebuild(f.session, "", &f.document);
    EXPECT_TRUE(f.grid.Tree().Rows().empty());
    f.grid.Rebuild(f.session, "css/main.css", nullptr);
    EXPECT_TRUE(f.grid.Tree().Rows().empty());
    // Nothing to work on: the operations change nothing.
    f.grid.InsertAtSelection();
    f.grid.NewRule(nullptr, 0);
    EXPECT_TRUE(f.grid.Tree().Rows().empty());
}

TEST(GridRows, MatchFilterTerm) {
    struct Case {
        const char* term;
        const char* text;
        bool match;
    } cases[] = {
        {"col", "color", true},     {"col", "border-color", true}, {"ol", "color", false},
        {"b", "b", true},           {"b", "body", false},          {"a", "abbr", false},
        {"ab", "abbr", true},       {"h1", "h10", true},           {".nav", "ul.nav li", true},
        {"nav", "ul.nav li", true}, {"h1 a", "h1 a:hover", true},  {"h1 a", "h1 abbr", false},
        {"h1 ab", "h1 abbr", true}, {"", "anything", true},        {"red", "  red", true},
        {"RED", "Red", true},       {"li", "ul", false},           {"h1", "", false},
        {"a b", "a", false},        {"#main", "div#main", true},   {"main", "div#main .x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridRowTree::MatchFilterTerm(c.term, c.text), c.match) << c.term << " / " << c.text;
        // The text in two pieces at every place, and a character at a time, as a value is written.
        const std::string_view text(c.text);
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            FilterTermMatcher matcher(c.term);
            matcher.Feed(text.substr(0, cut));
            matcher.Feed(text.substr(cut));
            EXPECT_EQ(matcher.Finish(), c.match) << c.term << " / " << c.text << " cut at " << cut;
        }
        FilterTermMatcher matcher(c.term);
        for (const char ch : text)
            matcher.Feed(std::string_view(&ch, 1));
        EXPECT_EQ(matcher.Finish(), c.match) << c.term << " / " << c.text << " by characters";
    }
}

TEST(GridRows, FilterShowsMatchingRowsAndTheirRules) {
    const char* css =
        "/* head */\nh1 { color: red; margin: 0; }\nabbr { top: 0 }\nh10 { x: 1 }\n"
        "ul.nav { left: 0 }\n@media print { p { background: red } }\n";
    struct Case {
        const char* filter;
        const char* rows;
    } cases[] = {
        {"red",
         "-C(head) R(h1)[D(color|red) -D(margin|0) -+P] -R(abbr)[-D(top|0) -+P] -R(h10)[-D(x|1) -+P] "
         "-R(ul.nav)[-D(left|0) -+P] R(@media print)[R(p)[D(background|red) -+P] -+R] -+R"},
        {"h1, .nav",
         "-C(head) R(h1)[D(color|red) D(margin|0) +P] -R(abbr)[-D(top|0) -+P] R(h10)[D(x|1) +P] "
         "R(ul.nav)[D(left|0) +P] -R(@media print)[-R(p)[-D(background|red) -+P] -+R] -+R"},
        {"a",
         "-C(head) -R(h1)[-D(color|red) -D(margin|0) -+P] -R(abbr)[-D(top|0) -+P] -R(h10)[-D(x|1) -+P] "
         "-R(ul.nav)[-D(left|0) -+P] -R(@media print)[-R(p)[-D(background|red) -+P] -+R] -+R"},
        {"ab",
         "-C(head) -R(h1)[-D(color|red) -D(margin|0) -+P] R(abbr)[D(top|0) +P] -R(h10)[-D(x|1) -+P] "
         "-R(ul.nav)[-D(left|0) -+P] -R(@media print)[-R(p)[-D(background|red) -+P] -+R] -+R"},
        // An empty term after trimming matches every rule and declaration.
        {", ,x",
         "-C(head) R(h1)[D(color|red) D(margin|0) +P] R(abbr)[D(top|0) +P] R(h10)[D(x|1) +P] "
         "R(ul.nav)[D(left|0) +P] R(@media print)[R(p)[D(background|red) +P] +R] -+R"},
        {"  \t ",
         "C(head) R(h1)[D(color|red) D(margin|0) +P] R(abbr)[D(top|0) +P] R(h10)[D(x|1) +P] "
         "R(ul.nav)[D(left|0) +P] R(@media print)[R(p)[D(background|red) +P] +R] +R"},
    };
    GridFixture f(css);
    for (const Case& c : cases) {
        f.grid.ApplyFilter(c.filter);
        EXPECT_EQ(f.Dump(), c.rows) << c.filter;
    }
}

TEST(GridRows, FilterSelectsTheFirstRowWhenTheSelectionIsHidden) {
    GridFixture f("a { top: 0 }\nb { left: 0 }");
    f.grid.SetCurSel(f.At({1, 0}));
    f.grid.ApplyFilter("top");
    EXPECT_EQ(f.grid.Edit().Selected(), f.At({0}));
    // A visible selection stays.
    f.grid.SetCurSel(f.At({0, 0}));
    f.grid.ApplyFilter("to");
    EXPECT_EQ(f.grid.Edit().Selected(), f.At({0, 0}));
}

TEST(GridRows, ColourCollectionKeepsFirstOfEachTextAsCopies) {
    GridFixture f(
        "a { color: #FFF; background: #fff; border: 1px solid Red }\nb { color: red; x: transparent }");
    std::vector<std::string> texts;
    for (const auto& colour : f.grid.GetDocumentColours()) {
        texts.emplace_back(colour.text);
        EXPECT_TRUE(IsCssColorKind(colour.type));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"FFF", "transparent"}));
    // The tokens go away (a delete, a value commit, a live preview), the collection stays readable.
    f.grid.DeleteRow(f.At({0, 0}));
    auto* value = static_cast<CCSSGridCtrlPropertyValue*>(f.At({1, 0}));
    ASSERT_TRUE(f.grid.EditValuePart(value));
    f.grid.Edit().SetText("blue");
    f.grid.SendCurrent();
    f.grid.EndEditItem(true);
    ASSERT_EQ(f.grid.GetDocumentColours().size(), 2u);
    EXPECT_EQ(f.grid.GetDocumentColours()[0].text, "FFF");
    EXPECT_EQ(f.grid.GetDocumentColours()[1].text, "transparent");
}

TEST(GridRows, DocumentColoursKeepTheFirstSpellingOfEachInOrder) {
    DocumentColours colours;
    EXPECT_TRUE(colours.Add(CSS_VALUE_HASH_COLOR, "FFF"));
    EXPECT_FALSE(colours.Add(CSS_VALUE_HASH_COLOR, "fff"));
    EXPECT_TRUE(colours.Add(CSS_VALUE_NAMED_COLOR, "Red"));
    EXPECT_FALSE(colours.Add(CSS_VALUE_NAMED_COLOR, "RED"));
    EXPECT_TRUE(colours.Add(CSS_VALUE_RGB, "1,2,3"));
    DocumentColours more;
    more.Add(CSS_VALUE_NAMED_COLOR, "red");
    more.Add(CSS_VALUE_HASH_COLOR, "0a0B0c");
    more.Add(CSS_VALUE_HASH_COLOR, "fff0");
    colours.Append(more);
    std::vector<std::pair<int32_t, std::string>> seen;
    for (const DocumentColours::Colour colour : colours)
        seen.emplace_back(colour.type, colour.text);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{CSS_VALUE_HASH_COLOR, "FFF"},
                                                                  {CSS_VALUE_NAMED_COLOR, "Red"},
                                                                  {CSS_VALUE_RGB, "1,2,3"},
                                                                  {CSS_VALUE_HASH_COLOR, "0a0B0c"},
                                                                  {CSS_VALUE_HASH_COLOR, "fff0"}}));
}

// Rows built on several threads at once are the rows built in slices, in the document's order,
// with the same colours in the order of their first spelling; a cancelled build gives nothing.
TEST(GridRows, RowsBuiltOnSeveralThreadsAreTheRowsBuiltInSlices) {
    std::string css;
    for (int i = 0; i < 9000; ++i) {
        const std::string n = std::to_string(i);
        css += i % 7 == 0 ? "/* note " + n + "\n line */\n" : "";
        css += i % 5 == 0 ? "@media (min-width: " + n + "px) { .m" + n + " { color: #" +
                                std::to_string(i % 3) + "AB } }\n"
                          : ".r" + n + " { color: #" + std::to_string(i % 4) + "ab; margin: " + n + "px }\n";
    }
    gridtest::GridFixture sliced(css);
    gridtest::GridFixture threaded(css);
    std::unique_ptr<GridRowTree::Built> built = GridRowTree::Build(threaded.document.root, nullptr, 4);
    ASSERT_NE(built, nullptr);
    threaded.grid.BeginRebuild(threaded.session, "css/site.css", &threaded.document, std::move(built));
    EXPECT_FALSE(threaded.grid.Tree().IsBuilding());
    EXPECT_EQ(threaded.Dump(), sliced.Dump());
    EXPECT_EQ(gridtest::CheckGridInvariants(threaded.grid), "");
    std::vector<std::string> slicedColours, threadedColours;
    for (const auto& colour : sliced.grid.GetDocumentColours())
        slicedColours.emplace_back(colour.text);
    for (const auto& colour : threaded.grid.GetDocumentColours())
        threadedColours.emplace_back(colour.text);
    EXPECT_EQ(threadedColours, slicedColours);
    EXPECT_EQ(threadedColours, (std::vector<std::string>{"0AB", "1ab", "2ab", "3ab"}));

    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(GridRowTree::Build(threaded.document.root, &cancelled, 4), nullptr);
}

TEST(GridRows, ModifiedMarkIsSetByEditsAndClearedBySaveAndRebuild) {
    GridFixture f("a { top: 0 }\n/* note */");
    EXPECT_FALSE(f.grid.IsModified());
    f.Type(f.At({0}), "b");
    EXPECT_TRUE(f.grid.IsModified());
    EXPECT_TRUE(f.At({0})->IsModified());
    f.grid.ClearModified();
    EXPECT_FALSE(f.grid.IsModified());
    EXPECT_FALSE(f.At({0})->IsModified());
    // Neither an enable that changes nothing nor a comment edited back to its text marks it.
    f.grid.SetRowEnabled(f.At({0, 0}), true);
    f.Type(f.At({1}), static_cast<css_comment_tag*>(f.At({1})->GetCssNode())->text);
    EXPECT_FALSE(f.grid.IsModified());
    f.grid.SetRowEnabled(f.At({0, 0}), false);
    EXPECT_TRUE(f.grid.IsModified());
    f.grid.Rebuild(f.session, "css/main.css", &f.document);
    EXPECT_FALSE(f.grid.IsModified());
    EXPECT_FALSE(f.grid.CanUndo());
}

// Bytes the heap holds for the program now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

size_t CountRows(const CCSSGridCtrlPropertyBase::RowList& rows) {
    size_t count = rows.size();
    for (const auto& row : rows)
        count += CountRows(row->GetSubRows());
    return count;
}

// A sheet as sites write them: rules of a few declarations with values longer than a short
// string holds in place, and a comment now and then.
std::string GeneratedSheet(int rules) {
    std::string css;
    for (int i = 0; i < rules; ++i) {
        if (i % 10 == 0)
            css += "/* section " + std::to_string(i) + "\n   of the components */\n";
        css += ".component-" + std::to_string(i) + " .item > a:hover {\n";
        css += "  font-family: \"Helvetica Neue\", Arial, sans-serif;\n";
        css += "  margin: 0 auto 12px " + std::to_string(i % 7) + "px;\n";
        css += "  background: url(images/background-" + std::to_string(i) + ".png) no-repeat left top;\n";
        css += "  color: #336699;\n";
        css += "  transition: opacity 0.25s ease-in-out, transform 0.25s ease-in-out;\n";
        css += "}\n";
    }
    return css;
}

TEST(GridRows, ASheetOfManyColoursHoldsAFewDozenBytesForEach) {
    // A sheet may name a colour per rule: tens of thousands of them, each kept once.
    const size_t count = 50000;
    const size_t before = HeapInUse();
    {
        DocumentColours colours;
        char text[16];
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(text, sizeof text, "%06zx", i * 7919);
            ASSERT_TRUE(colours.Add(CSS_VALUE_HASH_COLOR, text));
            std::snprintf(text, sizeof text, "%06zX", i * 7919);
            ASSERT_FALSE(colours.Add(CSS_VALUE_HASH_COLOR, text));
        }
        const size_t held = HeapInUse() - before;
        EXPECT_LE(held / count, 48u) << held << " bytes for " << count << " colours";
        ASSERT_EQ(colours.size(), count);
        EXPECT_EQ(colours[count - 1].text, "179998c1");
    }
}

TEST(GridRows, RowsHoldNoCopiesOfTheDocument) {
    // A row is its node, its place and a few flags; each row class stays that small.
    struct Case {
        const char* row;
        size_t size;
    } cases[] = {
        {"rule", sizeof(CCSSGridCtrlPropertyStyle)},
        {"declaration", sizeof(CCSSGridCtrlPropertyValue)},
        {"comment", sizeof(CCSSGridCtrlPropertyComment)},
        {"comment line", sizeof(CCSSGridCtrlPropertySubComment)},
        {"placeholder", sizeof(CCSSGridCtrlPropertyAddProperty)},
    };
    // A row without sub-rows holds no list for them (most rows are declarations).
    for (const Case& c : cases)
        EXPECT_LE(c.size, 40u) << c.row;

    // What building the rows takes from the heap, per row, beside the parsed document (built once
    // before, so that the value tokens the colour collection reads are in the document already).
    GridFixture f;
    f.document.Parse(nullptr, GeneratedSheet(2000));
    f.grid.Rebuild(f.session, "css/main.css", &f.document);
    f.grid.Rebuild(0, "", nullptr);
    const size_t before = HeapInUse();
    f.grid.Rebuild(f.session, "css/main.css", &f.document);
    const size_t after = HeapInUse();
    const size_t rows = CountRows(f.grid.Tree().Rows());
    ASSERT_GT(rows, 14000u);
    EXPECT_LE((after - before) / rows, 70u) << rows << " rows took " << after - before << " bytes";
    // The rows still read what the document holds.
    EXPECT_EQ(f.At({1})->GetName(), ".component-0 .item > a:hover");
    EXPECT_EQ(f.At({1, 0})->GetName(), "font-family");
    EXPECT_EQ(f.At({1, 0})->GetValue(), "\"Helvetica Neue\" , Arial , sans-serif");
    EXPECT_EQ(f.At({0})->GetName(), "section 0");
    EXPECT_EQ(f.At({0, 0})->GetName(), "of the components");
}

}  // namespace
