// Inserting chosen words, moving to the next word, the keys forwarded by the grid, and the
// editor's hold on its catalogue and colour snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/TempFolder.h"
#include "tests/views/ValueEditFakes.h"

namespace {

using viewtest::Editor;

TEST(ValueEditInsert, ChosenWordReplacesTheWordAtTheCaret) {
    struct Case {
        const char* property;
        const char* text;
        size_t caret;
        const char* word;
        const char* result;
        size_t caretAfter;
    } const cases[] = {
        {"border", "1px solid red", 5, "dashed", "1px dashed red", 4},
        {"border", "1px solid red", 13, "blue", "1px solid blue", 10},
        // Without a word at the caret the word is appended after one blank.
        {"border", "1px solid  ", 10, "red", "1px solid red", 13},
        // A quoted string is one word; a word with a blank is quoted.
        {"font-family", "\"Times New Roman\", serif", 8, "Courier New", "\"Courier New\", serif", 0},
        {"font-family", "'a b' , serif", 2, "c", "c , serif", 0},
        // Group offsets follow the text exactly, blanks before the comma included.
        {"border", "1px solid  , red", 14, "blue", "1px solid  , blue", 13},
        // Byte offsets keep multi-byte text whole.
        {"font-family", "\"\xC3\x9Cn\xC3\xAF Sans\", serif", 16, "monospace",
         "\"\xC3\x9Cn\xC3\xAF Sans\", monospace", 14},
    };
    for (const auto& c : cases) {
        Editor e(c.property);
        e.Type(c.text, c.caret);
        e.model.InsertChosenWord(c.word);
        EXPECT_EQ(e.window.text, c.result) << c.text;
        EXPECT_EQ(e.model.Text(), c.result) << c.text;
        EXPECT_EQ(e.window.caret, c.caretAfter) << c.text;
    }
}

TEST(ValueEditInsert, CaretTextIsAnOffsetIntoTheLatestText) {
    Editor e("border");
    e.Type("1px solid red", 11);
    EXPECT_EQ(e.model.GetCaretText(), "red");
    e.model.InsertChosenWord("rebeccapurple");
    EXPECT_EQ(e.model.GetCaretText(), "rebeccapurple");
    EXPECT_EQ(e.window.focusTaken, 1);
    e.Type("1px", 1);
    EXPECT_EQ(e.model.GetCaretText(), "1px");
}

TEST(ValueEditInsert, WithoutACaretTheWholeTextIsReplaced) {
    Editor e("no-such-property");
    e.Type("abc def", 2);
    e.model.InsertChosenWord("x y");
    EXPECT_EQ(e.window.text, "\"x y\"");
}

TEST(ValueEditKeys, NextWordMovesPastTheWordAndItsBlanks) {
    Editor e("border");
    e.Type("1px   solid red", 1);
    EXPECT_TRUE(e.model.NextWord(true));
    EXPECT_EQ(e.window.caret, 6u);
    EXPECT_EQ(e.CurrentWord(), "solid");
    EXPECT_TRUE(e.model.NextWord(false));
    EXPECT_EQ(e.CurrentWord(), "red");
    EXPECT_FALSE(e.model.NextWord(true));
    EXPECT_EQ(e.window.caret, 12u);
}

TEST(ValueEditKeys, EnterAndArrowsDriveTheColourList) {
    Editor e("border");
    e.TypeEach("1px solid re", 12);
    e.model.OnChar('e');
    auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlColorModel*>(e.model.Helper());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Entries()[list->Selection()].name, "rebeccapurple");
    EXPECT_TRUE(e.model.NavigateHelper(+1));
    EXPECT_EQ(e.window.text, "1px solid red");
    e.model.AcceptHelper();
    EXPECT_EQ(e.window.text, "1px solid red");
    EXPECT_FALSE(e.model.NextWord(true));  // red is the last word
}

TEST(ValueEditKeys, UpOnTheFirstKeywordInsertsNothing) {
    Editor e("border");
    e.Type("1px dashed", 5);
    ASSERT_EQ(e.HelperKind(), "keyword");
    EXPECT_FALSE(e.model.NavigateHelper(-1));
    EXPECT_EQ(e.window.text, "1px dashed");
    EXPECT_TRUE(e.model.NavigateHelper(+1));
    EXPECT_EQ(e.window.text, "1px dotted");
}

TEST(ValueEditKeys, AHelperReplacedByItsOwnChoiceStaysUsableUntilReleased) {
    // Choosing inherit in the colour list of color makes the keyword list the helper.
    Editor e("color");
    e.TypeEach("red", 1);
    auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlColorModel*>(e.model.Helper());
    ASSERT_NE(list, nullptr);
    int inherit = -1;
    for (size_t i = 0; i < list->Entries().size(); ++i)
        if (list->Entries()[i].kind == list->kInherit)
            inherit = static_cast<int>(i);
    ASSERT_GE(inherit, 0);
    list->OnSelectionChanged(inherit);
    EXPECT_EQ(e.window.text, "inherit");
    EXPECT_EQ(e.HelperKind(), "keyword");
    EXPECT_EQ(list->Selection(), inherit);  // still alive
    e.model.ReleaseRetiredHelpers();
    EXPECT_EQ(e.window.helpersDestroyed, 1);
}

// ':' after a burst of typing in a name (keys faster than the posted parse): the list, last
// filtered on the name as it was before the burst, is filtered on the typed name before its
// choice is taken, so "padding-left" does not become "padding".
TEST(ValueEditKeys, AChoiceTakenAfterABurstOfTypingInANameKeepsTheTypedName) {
    Editor e("", CCSSGridCtrlPropertyValueEditModel::kEditName);
    e.window.text = "padding";
    e.window.caret = 7;
    e.model.ShowPropertyNames();
    ASSERT_EQ(e.model.CompletionList()->SelectedText(), "padding");
    const std::string typed = "padding-left";
    e.TypeBurst(typed, 7);
    e.model.CatchUpTyping();
    e.model.AcceptHelper();
    EXPECT_EQ(e.window.text, typed);
}

TEST(ValueEditKeys, NameEditCompletesFromTheCatalogueNames) {
    Editor e("", CCSSGridCtrlPropertyValueEditModel::kEditName);
    e.window.text = "colo";
    e.window.caret = 4;
    e.model.ShowPropertyNames();
    const auto* list = e.model.CompletionList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->IsVisible());
    std::vector<std::string> names;
    viewtest::Catalogue()->ListCssPropertyNames(names);
    EXPECT_EQ(list->Entries().size(),
              static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
                  return name.compare(0, 4, "colo") == 0;
              })));
    for (const auto& entry : list->Entries())
        EXPECT_EQ(entry.compare(0, 4, "colo"), 0) << entry;
    EXPECT_EQ(list->SelectedText(), "color");
    e.model.AcceptHelper();
    EXPECT_EQ(e.window.text, "color");
    EXPECT_TRUE(e.model.NavigateHelper(+1));
    EXPECT_EQ(e.window.text, list->Entries()[1]);
    EXPECT_EQ(e.model.Helper(), nullptr);
    EXPECT_FALSE(e.window.tipShown);
}

TEST(ValueEditSnapshot, AReloadOfTheAssetsLeavesAnOpenEditorItsRecords) {
    CssCatalogTable catalogues = MakeCssCatalogTable();
    CssColorTable colours = MakeCssColorTable();
    ASSERT_TRUE(catalogues.Reload(viewtest::AssetPath("css-properties.xml")));
    ASSERT_TRUE(colours.Reload(viewtest::AssetPath("css-colors.dat")));
    Editor e("border", CCSSGridCtrlPropertyValueEditModel::kEditValue, catalogues.Get(), colours.Get());
    e.Type("1px solid red", 5);
    ASSERT_EQ(e.HelperKind(), "keyword");

    testutil::TempFile small(R"(<?xml version="1.0"?>
<css><options><option name="x">a</option></options><properties><property name="x"><options>x</options></property></properties></css>
)");
    testutil::TempFile oneColour("#000000 black\n");
    ASSERT_TRUE(catalogues.Reload(small.Path()));
    ASSERT_TRUE(colours.Reload(oneColour.Path()));
    EXPECT_EQ(catalogues.Get()->FindCssPropertyDef("border"), nullptr);

    // The editor goes on over the records it was opened with.
    EXPECT_TRUE(e.model.NavigateHelper(-1));
    EXPECT_EQ(e.window.text, "1px ridge red");
    e.MoveCaret(13);
    EXPECT_EQ(e.HelperKind(), "colour");
    auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlColorModel*>(e.model.Helper());
    EXPECT_GT(list->Entries().size(), 100u);
    e.Type("1px dotted red", 5);
    EXPECT_EQ(e.CurrentParameterName(), "line-style");
}

}  // namespace

// Keys that come faster than the posted parse: each character reaches the helper before the
// text it ends up in is parsed, so the colour list still follows the old value when Enter comes.
// Enter first catches up with the typing and takes no stale choice over the typed text.
TEST(ValueEditKeys, EnterAfterABurstOfTypingKeepsTheTypedValue) {
    for (const std::string& typed : {std::string("rgb(1, 2, 3)"), std::string("navy")}) {
        SCOPED_TRACE(typed);
        Editor e("color");
        e.Type("red");
        ASSERT_EQ(e.HelperKind(), "colour");
        e.TypeBurst(typed);
        e.model.CatchUpTyping();
        e.model.AcceptHelper();
        EXPECT_EQ(e.window.text, typed);
    }
    // A choice made with an arrow key after such a burst is the one Enter takes.
    Editor e("color");
    e.Type("red");
    for (const char* text : {"n", "na"}) {
        e.model.OnChar(static_cast<unsigned char>(text[std::strlen(text) - 1]));
        e.window.text = text;
        e.window.caret = std::strlen(text);
        e.model.OnTextUpdate(e.window.text);
    }
    ASSERT_TRUE(e.model.NavigateHelper(+1));
    // One down from the first entry that "na" begins.
    auto* list = dynamic_cast<CCSSGridCtrlPropertyCtrlColorModel*>(e.model.Helper());
    ASSERT_NE(list, nullptr);
    size_t first = 0;
    while (first < list->Entries().size() && list->Entries()[first].name.compare(0, 2, "na") != 0)
        ++first;
    ASSERT_LT(first + 1, list->Entries().size());
    const std::string chosen = list->Entries()[first + 1].name;
    EXPECT_EQ(e.window.text, chosen);
    e.model.CatchUpTyping();
    e.model.AcceptHelper();
    EXPECT_EQ(e.window.text, chosen);
}
