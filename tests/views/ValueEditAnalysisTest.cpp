// Word splitting, matching, caret analysis, tip and helper choice over the generated catalogue.
#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/views/ValueEditFakes.h"

namespace {

using viewtest::Editor;

// Each group as "start: word[start,end)#number ..." with " | " between groups.
std::string Words(const CCSSGridCtrlPropertyValueEditModel& model) {
    // Offsets are bytes into the typed text and words are lowercased; for example, "  1PX" gives
    // "1px[2,5)". The number after '#' counts tokens, so every word of a quoted string shares one
    // number.
    std::string out;
    for (const auto& group : model.Groups()) {
        if (!out.empty())
            out += " | ";
        out += std::to_string(group->start) + ":";
        for (const auto& w : group->words)
            out += " " + w.text + "[" + std::to_string(w.start) + "," + std::to_string(w.end) + ")#" +
                   std::to_string(w.number);
        // Marks a group that has words but no sets.
        if (!group->words.empty() && group->sets.empty())
            out += " (no sets)";
    }
    return out;
}

// For each word, gives the index of the parameter it matched, with -1 for none. Groups are
// separated by " |".
std::string Matches(const CCSSGridCtrlPropertyValueEditModel& model) {
    std::string out;
    for (const auto& group : model.Groups()) {
        if (!out.empty())
            out += " |";
        for (int m : group->matches)
            out += " " + std::to_string(m);
    }
    return out;
}

TEST(ValueEditWords, ValuesSplitIntoGroupsAndWords) {
    struct Case {
        const char* property;
        const char* text;
        const char* words;
    } const cases[] = {
        {"border", "1px solid red", "0: 1px[0,3)#1 solid[4,9)#2 red[10,13)#3"},
        {"border", "  1PX   Solid\tRED ", "0: 1px[2,5)#1 solid[8,13)#2 red[14,17)#3"},
        {"color", "rgb(1, 2, 3)", "0: rgb(1, 2, 3)[0,12)#1"},
        {"color", "rgb (1, 2, 3)", "0: rgb (1, 2, 3)[0,13)#1"},
        {"color", "rgb(1, 2", "0: rgb(1, 2[0,8)#1"},
        {"font", "italic 12px \"Times New Roman\", serif",
         "0: italic[0,6)#1 12px[7,11)#2 times[12,19)#3 new[19,23)#3 roman[23,29)#3 | 30: serif[31,36)#1"},
        {"font-family", "'a, b', c", "0: a,[0,4)#1 b[4,6)#1 | 7: c[8,9)#1"},
        {"font-family", "\"\", serif", "0: [0,2)#1 | 3: serif[4,9)#1"},
        {"font-family", "\"abc def", "0:"},
        {"font-family", "\"abc\ndef\"", "0:"},
        {"border", "1px solid red, ", "0: 1px[0,3)#1 solid[4,9)#2 red[10,13)#3 | 14:"},
        {"border", "1px solid  , red", "0: 1px[0,3)#1 solid[4,9)#2 | 12: red[13,16)#1"},
        {"color", "red !important", "0: red[0,3)#1 !important[4,14)#2"},
        // Offsets count bytes: "Ü" and "ï" are two bytes each.
        {"font-family", "\"\xC3\x9Cn\xC3\xAF Sans\", serif",
         "0: \xC3\x9Cn\xC3\xAF[0,7)#1 sans[7,12)#1 | 13: serif[14,19)#1"},
    };
    // Each case uses a fresh editor, so no typing history carries over.
    for (const auto& c : cases) {
        Editor e(c.property);
        e.Type(c.text);
        EXPECT_EQ(Words(e.model), c.words) << c.property << ": " << c.text;
    }
}

TEST(ValueEditWords, UnterminatedQuoteLeavesThePartWithoutSetsOrMatches) {
    Editor e("font");
    // The quote is never closed, so the caret at 3, inside "italic", finds no current word.
    e.Type("italic \"Times", 3);
    ASSERT_EQ(e.model.Groups().size(), 1u);
    EXPECT_TRUE(e.model.Groups()[0]->sets.empty());
    EXPECT_TRUE(e.model.Groups()[0]->matches.empty());
    EXPECT_EQ(e.CurrentWord(), "-");
}

TEST(ValueEditWords, UnknownPropertyHasNoFormTipOrHelper) {
    Editor e("no-such-property");
    // An unknown property has no form to match against. The caret offset is then -1, and neither a
    // tip nor a helper appears.
    e.Type("1px solid red", 1);
    EXPECT_EQ(e.model.Form(), nullptr);
    EXPECT_EQ(e.model.CaretOffset(), -1);
    EXPECT_FALSE(e.window.tipShown);
    EXPECT_EQ(e.model.Helper(), nullptr);
}

TEST(ValueEditMatch, TokensMatchTheParametersOfTheLargestForm) {
    struct Case {
        const char* property;
        const char* text;
        const char* matches;
    } const cases[] = {
        {"border", "1px solid red", " 0 1 2"},
        {"border", "red 2em dotted", " 2 0 1"},
        {"border", "#f00 thin", " 2 0"},
        {"border", "rgba(1,2,3,0.5) 1px", " 2 0"},
        {"border", "solid wobbly", " 1 -1"},
        {"color", "transparent", " 0"},
        {"color", "red !important", " 0 -1"},
        {"width", "12.5%", " 0"},
        {"margin", "0 auto 1px", " 0 1 2"},
        {"background", "url(a.png) no-repeat, #fff", " 0 1 | 1"},
        // The words none, auto and inherit match the catalogue's items for them.
        {"color", "inherit", " 0"},
        {"width", "INHERIT", " 0"},
        // A quoted string matches only an equal keyword, in either quotes.
        {"font-family", "\"serif\"", " 0"},
        {"font-family", "'Monospace'", " 0"},
        {"font-family", "\"seri\"", " -1"},
        {"font-family", "\"\"", " -1"},
        {"font-family", "\"serif x\"", " -1"},
    };
    // Matching does not depend on word order: "red 2em dotted" gives 2 0 1. A word that fits no
    // parameter, such as "wobbly" or "!important", gives -1.
    for (const auto& c : cases) {
        Editor e(c.property);
        e.Type(c.text);
        EXPECT_EQ(Matches(e.model), c.matches) << c.property << ": " << c.text;
    }
}

TEST(ValueEditMatch, NoneAutoAndInheritMatchTheirItems) {
    testutil::TempFile file(R"(<?xml version="1.0"?>
<css>
  <options>
    <option name="gap-size"><value>{unit:px}</value><value>{auto}</value></option>
    <option name="gap-style"><value>{none}</value><value>solid</value></option>
    <option name="gap-tint"><value>{color}</value><value>{inherit}</value></option>
  </options>
  <properties><property name="gap"><options>gap-size gap-style gap-tint</options></property></properties>
</css>
)");
    // The catalogue is loaded from the temporary file, and its error text is shown on failure.
    auto catalogue = std::make_shared<CssPropertyCatalog>();
    ASSERT_TRUE(catalogue->LoadCssPropertyCatalog(file.Path())) << catalogue->ErrorText();
    struct Case {
        const char* text;
        const char* matches;
    } const cases[] = {
        {"auto none inherit", " 0 1 2"},
        {"inherit None AUTO", " 2 1 0"},
        {"autox", " -1"},
    };
    for (const auto& c : cases) {
        Editor e("gap", CCSSGridCtrlPropertyValueEditModel::kEditValue, catalogue);
        e.Type(c.text);
        EXPECT_EQ(Matches(e.model), c.matches) << c.text;
    }
}

TEST(ValueEditCaret, CaretChoosesWordParameterHelperAndBoldName) {
    struct Case {
        const char* property;
        const char* text;
        size_t caret;
        const char* word;
        // tip is the whole tip text, and bold is the index of the parameter named in bold.
        const char* parameter;  // null: not checked (it depends on the typing history)
        const char* helper;
        const char* tip;  // "" when hidden
        int bold;
    } const cases[] = {
        {"border", "1px solid red", 1, "1px", "line-width", "unit", "border(line-width, line-style, color)",
         0},
        {"border", "1px solid red", 3, "1px", "line-width", "unit", "border(line-width, line-style, color)",
         0},
        {"border", "1px solid red", 5, "solid", "line-style", "keyword",
         "border(line-width, line-style, color)", 1},
        {"border", "1px solid red", 13, "red", "color", "colour", "border(line-width, line-style, color)", 2},
        {"border", "red 1px", 0, "red", "color", "colour", "border(color, line-width, line-style)", 0},
        {"border", "1px solid re", 12, "re", "color", "colour", "border(line-width, line-style, color)", 2},
        // In blanks after the last word: no word; the first unmatched parameter.
        {"border", "1px solid  ", 10, "-", "color", "colour", "border(line-width, line-style, color)", 2},
        // After a trailing comma: a second group without words, every name, the first in bold.
        {"border", "1px solid red, ", 15, "-", "line-width", "unit", "border(line-width, line-style, color)",
         0},
        {"color", "#ff0000", 2, "#ff0000", "color", "colour", "", 0},
        {"color", "rgb(255, 0, 0)", 5, "rgb(255, 0, 0)", "color", "colour", "", 0},
        {"color", "hsl", 1, "hsl", "color", "keyword", "", 0},
        {"color", "transparent", 4, "transparent", "color", "colour", "", 0},
        {"width", "12px", 2, "12px", "width", "unit", "", 0},
        {"width", "-5em", 0, "-5em", "width", "unit", "", 0},
        {"width", "auto", 2, "auto", "width", "keyword", "", 0},
        {"margin", "0 auto", 3, "auto", "margin-top", "keyword", "margin(top, top, top, top)", 1},
        {"font", "italic 12px \"Times New Roman\", serif", 20, "times new roman", nullptr, "keyword",
         "font(1, size, 3, family)", 2},
        {"font", "italic 12px \"Times New Roman\", serif", 33, "serif", "font-family", "keyword",
         "font(family, 1, size, 3)", 0},
        {"background", "url(a.png) no-repeat, #fff", 2, "url(a.png)", "bg-layer", "none",
         "background(bg-layer, final-bg-layer)", 0},
        {"background", "url(a.png) no-repeat, #fff", 13, "no-repeat", "final-bg-layer", "keyword",
         "background(bg-layer, final-bg-layer)", 1},
        {"background", "url(a.png) no-repeat, #fff", 24, "#fff", "final-bg-layer", "colour",
         "background(final-bg-layer, bg-layer)", 0},
    };
    // TypeEach types the text and leaves the caret at the given offset. Where parameter is null,
    // the check is skipped.
    for (const auto& c : cases) {
        Editor e(c.property);
        e.TypeEach(c.text, c.caret);
        // Labels each failure with the property, the text and the caret.
        const std::string what = std::string(c.property) + ": " + c.text + " @" + std::to_string(c.caret);
        EXPECT_EQ(e.CurrentWord(), c.word) << what;
        if (c.parameter) {
            EXPECT_EQ(e.CurrentParameterName(), c.parameter) << what;
        }
        EXPECT_EQ(e.HelperKind(), c.helper) << what;
        // A single-parameter property such as color or width shows no tip, so its expected text is
        // "". The parameters that have matched words come first in the tip: "red 1px" gives
        // "border(color, line-width, line-style)".
        EXPECT_EQ(e.window.tipShown ? e.window.tipText : "", c.tip) << what;
        // The bold index is checked only when a tip is shown.
        if (*c.tip) {
            EXPECT_EQ(e.model.Tip().CurrentParameter(), c.bold) << what;
        }
    }
}

TEST(ValueEditCaret, TipAndHelperArePlacedAtTheCaretWord) {
    Editor e("border");
    e.Type("1px solid red", 5);
    // Name column 100, 7 pixels a character, row from 40 to 58; the caret word starts at 4.
    EXPECT_EQ(e.model.HelperPosition(), (ViewPoint{100 + 28 + 4, 58}));
    // Lead " (line-width)" is 13 characters, "border" 6.
    EXPECT_EQ(e.model.TipPosition(), (ViewPoint{100 + 28 - 91 - 42 + 4, 40 - 13 - 4}));
    // The window fake must receive exactly the positions the model computed.
    EXPECT_EQ(e.window.tipAt, e.model.TipPosition());
    EXPECT_EQ(e.window.helperAt, e.model.HelperPosition());
}

TEST(ValueEditCaret, NamesAreRebuiltForEveryParseEvenInTheSameGroup) {
    Editor e("border");
    // With "solid" alone, line-style comes first in the tip.
    e.Type("solid", 5);
    EXPECT_EQ(e.window.tipText, "border(line-style, line-width, color)");
    // Every parse raises the generation. The tip is rebuilt even within the same group, so after
    // "1px solid" line-width is first and the bold index is 1.
    const uint64_t generation = e.model.Generation();
    e.Type("1px solid", 9);
    EXPECT_GT(e.model.Generation(), generation);
    EXPECT_EQ(e.window.tipText, "border(line-width, line-style, color)");
    EXPECT_EQ(e.model.Tip().CurrentParameter(), 1);
}

TEST(ValueEditCaret, ColourHelperTakesTheWordsColour) {
    struct Case {
        const char* text;
        uint32_t colour;
        const char* selected;  // "" for none
    } const cases[] = {
        {"red", 0xFF0000FF, "red"},         {"re", 0xFF993366, "rebeccapurple"}, {"#00ff00", 0xFF00FF00, ""},
        {"rgb(0, 0, 255)", 0xFFFF0000, ""}, {"transparent", 0, "transparent"},
    };
    for (const auto& c : cases) {
        Editor e("color");
        e.TypeEach(c.text, 1);
        auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlColorModel*>(e.model.Helper());
        ASSERT_NE(list, nullptr) << c.text;
        EXPECT_EQ(list->CurrentColour(), c.colour) << c.text;
        const int selection = list->Selection();
        // A selection of the pick-colour entry counts as no selection, the same as a negative
        // index.
        EXPECT_EQ(selection < 0 || list->Entries()[selection].kind == list->kPickColor
                      ? std::string()
                      : CCSSGridCtrlPropertyCtrlColorModel::Label(list->Entries()[selection]),
                  c.selected)
            << c.text;
    }
}

TEST(ValueEditCaret, KeywordListIsRefilledOnlyForAnotherParameter) {
    Editor e("border");
    // The caret at 5 is in "solid", so the list is filled for line-style, and "dashed" sorts
    // first.
    e.Type("1px solid", 5);
    auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlListBoxModel*>(e.model.Helper());
    ASSERT_NE(list, nullptr);
    const CssOption* lineStyle = list->FilledFor();
    EXPECT_EQ(list->Entries().front(), "dashed");
    EXPECT_EQ(list->Entries()[list->Selection()], "solid");
    // "do" at caret 6 is still the line-style parameter. The same list object is kept without
    // refilling, and its selection moves to "dotted".
    e.Type("1px do", 6);
    EXPECT_EQ(e.model.Helper(), list);
    EXPECT_EQ(list->FilledFor(), lineStyle);
    EXPECT_EQ(list->Entries()[list->Selection()], "dotted");
    // Only one helper window has been created across both edits.
    EXPECT_EQ(e.window.helpersCreated, 1);
}

}  // namespace
