// The completion list of property names and the parameter tip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/views/ValueEditFakes.h"
#include "views/model/CompletionList.h"
#include "views/model/ValueEditTip.h"

namespace {

// Reads the catalogue's property names into a fresh vector on each call, so every case below can
// fill its own list from the same names.
std::vector<std::string> CatalogueNames() {
    std::vector<std::string> names;
    viewtest::Catalogue()->ListCssPropertyNames(names);
    return names;
}

// The prefix column is the filter each case expects, and it is not always the typed text. "color"
// and "COLOR" both keep every name starting with "colo". "font-zz" keeps the "font-" names and
// selects nothing. The expected count comes from the catalogue itself, so adding names to the
// asset does not break the test.
TEST(CompletionList, FiltersByTheTextUpToItsLastDashAndSelectsTheBestMatch) {
    const std::vector<std::string> names = CatalogueNames();
    struct Case {
        const char* text;
        const char* prefix;  // every entry begins with it
        const char* selected;
    } const cases[] = {
        {"colo", "colo", "color"},
        {"color", "colo", "color"},  // exactly that entry, though longer names begin with it
        {"COLOR", "colo", "color"},
        {"border-w", "border-", "border-width"},
        {"border-top-", "border-top-", "border-top-color"},
        {"font-zz", "font-", ""},
    };
    for (const auto& c : cases) {
        // Passing nullptr as the owner callback means nothing is told of changes in this test.
        CAutoCompleteListBoxModel list(nullptr);
        list.AddNames(names);
        list.Filter(c.text);
        ASSERT_TRUE(list.IsVisible()) << c.text;
        // Counts the catalogue names that begin with the case's prefix, comparing only the first
        // strlen(prefix) bytes.
        size_t expected = 0;
        for (const auto& name : names)
            expected += name.compare(0, strlen(c.prefix), c.prefix) == 0;
        EXPECT_EQ(list.Entries().size(), expected) << c.text;
        EXPECT_TRUE(std::is_sorted(list.Entries().begin(), list.Entries().end())) << c.text;
        EXPECT_EQ(list.SelectedText(), c.selected) << c.text;
    }
}

// The names from both AddNames calls end up in one sorted list. "zz" matches none of them and
// hides the list. Empty text lists all four and selects the first, "background".
TEST(CompletionList, NoSharedPrefixHidesTheListAndEmptyTextListsEverything) {
    CAutoCompleteListBoxModel list(nullptr);
    list.AddNames({"margin", "color"});
    list.AddNames({"border", "background"});
    list.Filter("zz");
    EXPECT_FALSE(list.IsVisible());
    EXPECT_TRUE(list.Entries().empty());
    list.Filter("");
    EXPECT_TRUE(list.IsVisible());
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"background", "border", "color", "margin"}));
    EXPECT_EQ(list.SelectedText(), "background");
}

// Filtering on "margin-x" keeps the two "margin-" names, sorted so that margin-left comes before
// margin-top, with no selection. The counter records each time the owner is told. It stays at 1
// after the refused Up and has reached 4 by the end.
TEST(CompletionList, NavAndAcceptTellTheOwner) {
    int told = 0;
    CAutoCompleteListBoxModel list([&] { ++told; });
    list.AddNames({"margin-top", "margin-left", "color"});
    list.Filter("margin-x");
    ASSERT_EQ(list.Selection(), -1);
    EXPECT_FALSE(list.OnNav(+1));  // no selection: the first, told
    EXPECT_EQ(list.SelectedText(), "margin-left");
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(list.OnNav(-1));  // Up on the first: nothing
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(list.OnNav(+1));
    EXPECT_EQ(list.SelectedText(), "margin-top");
    EXPECT_FALSE(list.OnNav(+1));
    EXPECT_FALSE(list.OnNav(0));
    list.OnAcceptSelection();
    list.OnSelectionChanged(0);
    EXPECT_EQ(told, 4);

    // Filtering to nothing leaves an empty list, so a later move cannot select anything and
    // Selection stays -1.
    list.Filter("zz");
    EXPECT_FALSE(list.OnNav(-1));  // an empty list keeps no selection
    EXPECT_EQ(list.Selection(), -1);
}

// BoldSpan is a half-open byte range [first, second) into Text(). An empty range, as after
// SetCurrentParameter(-1), means nothing is bold.
TEST(ParamTip, CurrentNameIsBoldAndWidensTheTip) {
    CParamTooltipCtrlModel tip;
    tip.SetSignature("border", {"width", "style", "color"});
    EXPECT_EQ(tip.CurrentParameter(), 0);
    tip.SetCurrentParameter(1);
    EXPECT_EQ(tip.Text(), "border(width, style, color)");
    const auto span = tip.BoldSpan();
    EXPECT_EQ(tip.Text().substr(span.first, span.second - span.first), "style");

    // 6 pixels a character, 8 in bold.
    auto measure = [](const std::string& text, bool bold) {
        return static_cast<int>(text.size()) * (bold ? 8 : 6);
    };
    // The expected positions show each piece starting one pixel after the previous one ends.
    // "border" is 36 wide and ends at 36, so "(" starts at 37. Bold "style" is 5*8 = 40 wide, from
    // 88 to 128, so the next piece starts at 129. The width adds 3 past the last piece, ")" at 173
    // with width 6. The height is 2 more than the 14 passed in.
    const auto layout = tip.LayOut(measure, 14);
    std::vector<int> xs;
    for (const auto& piece : layout.pieces)
        xs.push_back(piece.x);
    // border, (, width, ", ", style (bold), ", ", color, )
    EXPECT_EQ(xs, (std::vector<int>{0, 37, 44, 75, 88, 129, 142, 173}));
    EXPECT_TRUE(layout.pieces[4].bold);
    EXPECT_EQ(layout.width, 173 + 6 + 3);
    EXPECT_EQ(layout.height, 16);

    tip.SetCurrentParameter(-1);
    // With no current parameter "style" is measured at 6 pixels a character instead of 8, so the
    // tip is 5*2 = 10 pixels narrower.
    EXPECT_EQ(tip.LayOut(measure, 14).width, 173 + 6 + 3 - 10);
    EXPECT_EQ(tip.BoldSpan().first, tip.BoldSpan().second);
}

}  // namespace
