// The helpers' content and actions: colour list, keyword list, unit control and drag control.
#include <gtest/gtest.h>

#include "tests/views/ValueEditFakes.h"
#include "views/model/ValueEditDrag.h"

namespace {

// Records every word the helpers insert and every NextWord call. It returns caretText as the text
// at the caret, and hasWindow lets a test take the editor's window away.
class RecordingLink : public IValueEditorLink {
public:
    void InsertChosenWord(const std::string& word) override { inserted.push_back(word); }
    bool NextWord(bool fromEnter) override {
        nextWords.push_back(fromEnter);
        // Always reports that it moved to the next word, so the helpers never see a failure from
        // this link.
        return true;
    }
    std::string GetCaretText() const override { return caretText; }
    bool HasWindow() const override { return hasWindow; }

    std::vector<std::string> inserted;
    std::vector<bool> nextWords;
    std::string caretText;
    bool hasWindow = true;
};

// A parameter made of the given pattern words, one pattern per string.
struct Parameter {
    // Builds one CssOptionValue for each inner vector, with one token per word made by
    // MakeCssPatternToken. For example, {{"space", "{url}"}} gives one value with two tokens.
    explicit Parameter(const std::vector<std::vector<std::string>>& patterns) {
        for (const auto& words : patterns) {
            auto value = std::make_unique<CssOptionValue>();
            for (const auto& word : words)
                value->tokens.push_back(MakeCssPatternToken(word));
            option.values.push_back(std::move(value));
        }
    }
    CssOption option;
};

// Returns the labels of the first count entries, or fewer if the list is shorter, with each
// separator shown as "--".
std::vector<std::string> Labels(const CCSSGridCtrlPropertyCtrlColorModel& list, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count && i < list.Entries().size(); ++i)
        out.push_back(list.Entries()[i].kind == list.kSeparator ? "--" : list.Label(list.Entries()[i]));
    return out;
}

// With only a {color} pattern and no document colours, the list holds "Pick Color...",
// transparent, one separator and then each named colour. That makes 3 plus the colour count, and
// entry 0 is selected.
TEST(ColourList, WithoutInheritAutoOrDocumentColoursOnlyTransparentAndTheNamedColours) {
    RecordingLink link;
    Parameter colourOnly({{"{color}"}});
    CCSSGridCtrlPropertyCtrlColorModel list(link, nullptr, viewtest::Colours(), &colourOnly.option, {});
    EXPECT_EQ(Labels(list, 5),
              (std::vector<std::string>{"Pick Color...", "transparent", "--", "aliceblue", "antiquewhite"}));
    EXPECT_EQ(list.Entries().size(), 3 + viewtest::Colours()->entries.size());
    EXPECT_EQ(list.Selection(), 0);
}

// The inherit and auto patterns add keyword entries after "Pick Color...". The document's colours
// form their own group between two separators, sorted by their lowered labels. The document's
// transparent does not appear a second time. Colours are stored with red in the low byte: #f80
// expands to red FF, green 88, blue 00, giving 0xFF0088FF, and rgb(1,2,3) gives 0xFF030201.
TEST(ColourList, DocumentColoursFormTheirOwnSortedGroup) {
    RecordingLink link;
    Parameter parameter({{"{color}"}, {"{inherit}"}, {"{auto}"}});
    DocumentColours document;
    document.Add(CSS_VALUE_NAMED_COLOR, "Blue");
    document.Add(CSS_VALUE_HASH_COLOR, "f80");
    document.Add(CSS_VALUE_RGB, "1,2,3");
    document.Add(CSS_VALUE_TRANSPARENT, "transparent");
    document.Add(CSS_VALUE_NAMED_COLOR, "BlueViolet");
    CCSSGridCtrlPropertyCtrlColorModel list(link, nullptr, viewtest::Colours(), &parameter.option,
                                            SortedDocumentColours::Make(document, viewtest::Colours()));
    EXPECT_EQ(Labels(list, 11),
              (std::vector<std::string>{"Pick Color...", "inherit", "auto", "transparent", "--", "#f80",
                                        "blue", "blueviolet", "rgb(1,2,3)", "--", "aliceblue"}));
    const auto& entries = list.Entries();
    EXPECT_EQ(entries[5].colour, 0xFF0088FFu);
    EXPECT_EQ(entries[8].colour, 0xFF030201u);
    EXPECT_EQ(entries[4].group, 1);
    EXPECT_EQ(entries[5].group, 2);
    EXPECT_EQ(entries[10].group, 4);

    // The search by text keeps list order and never finds "Pick Color...".
    struct Case {
        // FindPrefix ignores case and returns the first matching index in list order, or -1.
        // "BLUE" finds document "blue" at 6, and "#F8" matches "#f80".
        const char* text;
        int index;
    } const cases[] = {{"BLUE", 6}, {"tr", 3}, {"in", 1}, {"pick", -1}, {"#F8", 5}, {"zz", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(list.FindPrefix(c.text), c.index) << c.text;
}

// Entry 0 opens the picker with the current colour, and a cancelled pick leaves no selection.
// Selecting inherit inserts it. OnControlUpdate trims and lowers the caret text before matching,
// so "  Gold " selects gold. Empty caret text clears the selection, and a move from no selection
// then returns false.
TEST(ColourList, ActionsInsertNamesKeywordsAndPickedColours) {
    RecordingLink link;
    viewtest::FakePicker picker;
    Parameter parameter({{"{color}"}, {"{inherit}"}});
    CCSSGridCtrlPropertyCtrlColorModel list(link, &picker, viewtest::Colours(), &parameter.option, {});
    list.SetCurrentColour(0xFF112233);

    // With red in the low byte, the answer is written as "#FF8000", the first word recorded below.
    picker.answer = 0xFF0080FF;  // red FF, green 80, blue 00
    list.OnSelectionChanged(0);
    picker.answer.reset();
    list.OnSelectionChanged(0);
    EXPECT_EQ(list.Selection(), -1);
    EXPECT_EQ(picker.offered, (std::vector<uint32_t>{0xFF112233, 0xFF112233}));

    list.OnSelectionChanged(1);  // inherit
    // UPDATE selects by the caret text; ACCEPT inserts only a named or document colour.
    link.caretText = "  Gold ";
    list.OnControlUpdate();
    EXPECT_EQ(list.Label(list.Entries()[list.Selection()]), "gold");
    list.OnAcceptSelection();
    link.caretText = "tra";
    list.OnControlUpdate();
    list.OnAcceptSelection();  // transparent: not a colour record
    link.caretText = "";
    list.OnControlUpdate();
    EXPECT_EQ(list.Selection(), -1);
    EXPECT_FALSE(list.OnNav(+1));
    EXPECT_EQ(link.inserted, (std::vector<std::string>{"#FF8000", "inherit", "gold"}));
}

// With no parameter there are no keyword entries. Each move inserts the name of the entry it lands
// on, except on the separator. Moving never opens the picker. A step of 2 returns false.
TEST(ColourList, NavMovesAndActsUntilAnEnd) {
    RecordingLink link;
    viewtest::FakePicker picker;
    CCSSGridCtrlPropertyCtrlColorModel list(link, &picker, viewtest::Colours(), nullptr, {});
    EXPECT_FALSE(list.OnNav(-1));  // on "Pick Color..."
    EXPECT_TRUE(list.OnNav(+1));   // transparent
    EXPECT_TRUE(list.OnNav(+1));   // separator: nothing inserted
    EXPECT_TRUE(list.OnNav(+1));   // aliceblue
    EXPECT_FALSE(list.OnNav(2));
    link.hasWindow = false;
    // Without the editor's window the selection still moves to the next entry, but nothing is
    // inserted.
    EXPECT_TRUE(list.OnNav(+1));  // moves, inserts nothing without the editor's window
    EXPECT_EQ(link.inserted, (std::vector<std::string>{"transparent", "aliceblue"}));
    EXPECT_TRUE(picker.offered.empty());
}

// Only keyword and url patterns give entries, so {unit:px} and {inherit} add none. The words of a
// pattern are joined by a blank, and {url} is written "url( )". Entries are sorted ignoring case,
// so "Repeat-X" follows "auto". FindPrefix ignores case and returns -1 for empty text.
TEST(KeywordList, EntriesComeFromKeywordAndUrlWords) {
    RecordingLink link;
    Parameter parameter(
        {{"Repeat-X"}, {"{url}"}, {"{unit:px}"}, {"{inherit}"}, {"space", "{url}"}, {"auto"}});
    CCSSGridCtrlPropertyCtrlListBoxModel list(link);
    list.Fill(&parameter.option);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"auto", "Repeat-X", "space url( )", "url( )"}));
    EXPECT_EQ(list.FilledFor(), &parameter.option);
    EXPECT_EQ(list.FindPrefix("REP"), 1);
    EXPECT_EQ(list.FindPrefix(""), -1);
}

// Up with no selection selects and inserts the last entry "c" but returns false. Down at the end
// returns false, and Up then inserts "b". A double-click inserts "a". Up on the first entry
// inserts nothing. "B " selects b ignoring case, and accepting it inserts "b". One NextWord(false)
// call comes out of this whole sequence.
TEST(KeywordList, NavSelectionAndDoubleClickInsert) {
    RecordingLink link;
    Parameter parameter({{"a"}, {"b"}, {"c"}});
    CCSSGridCtrlPropertyCtrlListBoxModel list(link);
    list.Fill(&parameter.option);
    EXPECT_FALSE(list.OnNav(-1));  // no selection: the last
    EXPECT_FALSE(list.OnNav(+1));  // at the end
    EXPECT_TRUE(list.OnNav(-1));
    list.OnDoubleClick(0);
    EXPECT_FALSE(list.OnNav(-1));  // Up on the first entry
    link.caretText = "B ";
    list.OnControlUpdate();
    list.OnAcceptSelection();
    EXPECT_EQ(link.inserted, (std::vector<std::string>{"c", "b", "a", "b"}));
    EXPECT_EQ(link.nextWords, (std::vector<bool>{false}));
}

// ParseNumber skips leading blanks, allows a blank before the unit and ignores the unit's case. A
// unit it does not list, such as "rem", gives CSS_VALUE_NUMBER but keeps the value. Text that is
// not a number here, such as "-x" or ".5em", gives 0. The step is 0.1 for em, in and pt, and 1 for
// px, %, and a bare number.
TEST(UnitControl, ParsesTheNumberAndUnitAtTheCaret) {
    struct Case {
        const char* text;
        double value;
        int32_t unit;
        double step;
    } const cases[] = {
        {"12px solid", 12, CSS_VALUE_PX, 1.0}, {"  1.5EM", 1.5, CSS_VALUE_EM, 0.1},
        {"50%", 50, CSS_VALUE_PERCENT, 1.0},   {"-5px", -5, CSS_VALUE_PX, 1.0},
        {"-0.25in", -0.25, CSS_VALUE_IN, 0.1}, {"3 pt", 3, CSS_VALUE_PT, 0.1},
        {"12", 12, CSS_VALUE_NUMBER, 1.0},     {"2rem", 2, CSS_VALUE_NUMBER, 1.0},
        {"auto", 0, CSS_VALUE_NUMBER, 1.0},    {"-x", 0, CSS_VALUE_NUMBER, 1.0},
        {".5em", 0, CSS_VALUE_NUMBER, 1.0},    {"", 0, CSS_VALUE_NUMBER, 1.0},
    };
    for (const auto& c : cases) {
        RecordingLink link;
        link.caretText = c.text;
        CCSSGridCtrlPropertyCtrlUnitModel unit(link);
        unit.ParseNumber();
        EXPECT_DOUBLE_EQ(unit.Value(), c.value) << c.text;
        EXPECT_EQ(unit.UnitType(), c.unit) << c.text;
        EXPECT_DOUBLE_EQ(unit.Step(), c.step) << c.text;
    }
}

// The new value is the old one plus steps times the step, and fine steps are a tenth of that.
// "12px" with 2 fine steps gives 12.2, and "2.5pt" with 3 fine steps gives 2.53. Text without a
// unit takes the combo's unit. A bare number, and "auto" read as 0, are written in px.
TEST(UnitControl, StepsAndUnitChangesInsertTheNewNumber) {
    struct Case {
        const char* text;
        int32_t comboType;  // given to SetUnitType
        int steps;
        bool fine;
        const char* inserted;
    } const cases[] = {
        {"12px", CSS_VALUE_PX, 2, false, "14px"},
        {"12px", CSS_VALUE_PX, 2, true, "12.2px"},
        {"12", CSS_VALUE_NUMBER, 1, false, "13px"},
        {"12", CSS_VALUE_EM, 1, false, "13em"},
        {"1.5em", CSS_VALUE_EM, 1, false, "1.6em"},
        {"1.5em", CSS_VALUE_EM, -20, false, "-0.5em"},
        {"-5px", CSS_VALUE_PX, 1, false, "-4px"},
        {"-5px", CSS_VALUE_PX, -2, false, "-7px"},
        {"-0.5cm", CSS_VALUE_CM, 1, true, "-0.49cm"},
        {"99%", CSS_VALUE_PERCENT, 1, false, "100%"},
        {"auto", CSS_VALUE_WORD, 3, false, "3px"},
        // Plain decimal with the digits the number needs, never an exponent or a sum's noise.
        {"1000000px", CSS_VALUE_PX, 1, false, "1000001px"},
        {"9999999px", CSS_VALUE_PX, 1, false, "10000000px"},
        {"1234567px", CSS_VALUE_PX, 1, false, "1234568px"},
        {"0.1cm", CSS_VALUE_CM, 2, false, "0.3cm"},
        {"0.7em", CSS_VALUE_EM, -7, false, "0em"},
        {"1.25em", CSS_VALUE_EM, 1, false, "1.35em"},
        {"0.0001px", CSS_VALUE_PX, -1, false, "-0.9999px"},
        {"2.5pt", CSS_VALUE_PT, 3, true, "2.53pt"},
        {"12.123456789px", CSS_VALUE_PX, 1, false, "13.123456789px"},
        // A number typed with more digits than a double holds keeps the 15 it can.
        {"377.06341680087607px", CSS_VALUE_PX, 1, true, "377.163416800876px"},
        {"0.012345678901234567em", CSS_VALUE_EM, 1, false, "0.112345678901235em"},
        {"-377.06341680087607px", CSS_VALUE_PX, -1, true, "-377.163416800876px"},
    };
    for (const auto& c : cases) {
        RecordingLink link;
        link.caretText = c.text;
        CCSSGridCtrlPropertyCtrlUnitModel unit(link);
        unit.SetUnitType(c.comboType);
        unit.OnDragChange(c.steps, c.fine);
        EXPECT_EQ(link.inserted, (std::vector<std::string>{c.inserted})) << c.text << " " << c.steps;
    }
}

// Each written number is parsed again and formatted again. The text must come back unchanged and
// keep the same unit, including for very large starting values and steps in both directions.
TEST(UnitControl, EveryNumberItWritesReadsBackAsTheSameNumberAndUnit) {
    const char* const starts[] = {
        "0px",       "9999999px", "-9999999.5em", "0.1cm",
        "100000pt",  "33.333%",   "4.56789in",    "123456789012345678901234567890mm",
        "0.000001ex"};
    for (const char* start : starts) {
        for (int steps : {1, -1, 3, 1000, -123457}) {
            for (bool fine : {false, true}) {
                RecordingLink link;
                link.caretText = start;
                CCSSGridCtrlPropertyCtrlUnitModel unit(link);
                unit.OnDragChange(steps, fine);
                ASSERT_EQ(link.inserted.size(), 1u);
                const std::string written = link.inserted[0];
                // Read back and written again, it stays the same text.
                link.caretText = written;
                CCSSGridCtrlPropertyCtrlUnitModel again(link);
                again.ParseNumber();
                EXPECT_EQ(again.UnitType(), unit.UnitType()) << written;
                EXPECT_EQ(CCSSGridCtrlPropertyCtrlUnitModel::FormatNumber(again.Value(), again.UnitType()),
                          written)
                    << start << " " << steps << (fine ? " fine" : "");
            }
        }
    }
}

// The combo lists the nine units sorted by text. A type not among them, such as auto, selects px.
// A new unit rewrites the caret number: to % and px the fraction is dropped, so 12.5 gives 12 and
// -12.5 gives -12, while ex keeps 12.5.
TEST(UnitControl, ComboListsTheUnitsSortedAndChangesTheUnit) {
    RecordingLink link;
    CCSSGridCtrlPropertyCtrlUnitModel unit(link);
    std::vector<std::string> texts;
    for (const auto& u : unit.Units())
        texts.push_back(u.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"%", "cm", "em", "ex", "in", "mm", "pc", "pt", "px"}));
    unit.SetUnitType(CSS_VALUE_AUTO);
    EXPECT_EQ(unit.Units()[unit.SelectedUnit()].text, "px");
    unit.SetUnitType(CSS_VALUE_PT);
    EXPECT_EQ(unit.Units()[unit.SelectedUnit()].text, "pt");

    link.caretText = "12.5em";
    unit.OnUnitSelected(0);  // %
    link.caretText = "-12.5em";
    unit.OnUnitSelected(8);  // px
    link.caretText = "12.5px";
    unit.OnUnitSelected(3);  // ex
    unit.OnInherit();
    EXPECT_EQ(link.inserted, (std::vector<std::string>{"12%", "-12px", "12.5ex", "inherit"}));
    EXPECT_FALSE(unit.OnNav(1));
}

// Steps are the pixels moved since the last point that produced a step, divided by 2 and rounded
// toward zero. That point only moves when a step is produced. 10 to 15 is 5 pixels, giving 2
// steps. 16 is 1 pixel from 15, giving 0. 12 is 3 left of 15, giving -1. 1 is 11 left of 12,
// giving -5. Only non-zero steps reach the callback.
TEST(DragControl, EveryTwoPixelsMakeOneStep) {
    std::vector<int> sent;
    CDragCtrlModel drag([&](int steps) { sent.push_back(steps); });
    EXPECT_EQ(drag.OnMouseMove(50), 0);  // not captured
    EXPECT_TRUE(drag.OnLeftDown(10));
    EXPECT_FALSE(drag.OnLeftDown(10));
    EXPECT_EQ(drag.Dragging(), 1);
    EXPECT_EQ(drag.OnMouseMove(15), 2);  // 5 pixels right
    EXPECT_EQ(drag.OnMouseMove(16), 0);
    EXPECT_EQ(drag.OnMouseMove(12), -1);  // 3 pixels left of 15, toward zero
    EXPECT_EQ(drag.OnMouseMove(1), -5);
    EXPECT_TRUE(drag.OnLeftUp());
    EXPECT_EQ(drag.Dragging(), 0);
    EXPECT_EQ(drag.OnMouseMove(100), 0);
    EXPECT_TRUE(drag.OnLeftDown(0));
    drag.OnCaptureLost();
    EXPECT_FALSE(drag.IsCaptured());
    EXPECT_FALSE(drag.OnLeftUp());
    EXPECT_EQ(sent, (std::vector<int>{2, -1, -5}));
}

// The caret inside "12px" makes the unit control the helper. Moving 5 pixels gives 2 steps, so the
// text becomes 14px. Moving to -1 is 6 pixels back from 5, giving -3 steps, so the text becomes
// 11px. The helper stays the same object across both edits.
TEST(DragControl, DraggingOnALengthInTheEditorStepsIt) {
    viewtest::Editor e("width");
    e.Type("12px", 1);
    auto* unit = dynamic_cast<CCSSGridCtrlPropertyCtrlUnitModel*>(e.model.Helper());
    ASSERT_NE(unit, nullptr);
    CDragCtrlModel drag([&](int steps) { unit->OnDragChange(steps, false); });
    drag.OnLeftDown(0);
    drag.OnMouseMove(5);
    EXPECT_EQ(e.window.text, "14px");
    drag.OnMouseMove(-1);
    EXPECT_EQ(e.window.text, "11px");
    EXPECT_EQ(e.model.Helper(), unit);
}

}  // namespace
