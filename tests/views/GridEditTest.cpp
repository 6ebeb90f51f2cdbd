// Row commits, the in-place edit flow, and the editing operations with their preview traffic.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/RecordingLogSink.h"
#include "tests/views/GridTestSupport.h"

using gridtest::GridFixture;

namespace {

// dynamic_cast gives null for any row that is not a CCSSGridCtrlPropertyValue, such as rule,
// comment or placeholder rows, which is why the new-row tests assert on the result before using
// it.
CCSSGridCtrlPropertyValue* Value(CCSSGridCtrlPropertyBase* row) {
    return dynamic_cast<CCSSGridCtrlPropertyValue*>(row);
}

TEST(GridEdit, CommitsFollowTheDocument) {
    // Dump writes R for a rule, D(name|value) for a declaration, C for a comment and L for a
    // comment line, with +P and +R as the placeholder rows; At takes a path with the top-level
    // index first.
    GridFixture f("a { top: 0 }\n/* x */\n");
    // A selector that becomes an '@' rule swaps its placeholder, and back.
    f.Type(f.At({0}), "@media print");
    // An '@' rule holds rules, so its trailing placeholder turns from +P into +R; renaming it back
    // to "a" turns it into +P again.
    EXPECT_EQ(f.Dump(), "R(@media print)[D(top|0) +R] C(x) +R");
    f.Type(f.At({0}), "a");
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] C(x) +R");
    // A comment edited into three lines gets two line rows; back to one line removes them.
    f.Type(f.At({1}), "one\ntwo\n\tthree");
    // The tab typed before "three" is shown as four spaces in the line row's caption, while each
    // line after the first becomes a child row of the comment.
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] C(one)[L(two) L(    three)] +R");
    // Path {1, 1} is the comment's second line row, the one showing "three"; typing "3" replaces
    // that whole line, giving "one\ntwo\n3" in the comment node.
    f.Type(f.At({1, 1}), "3");
    EXPECT_EQ(static_cast<css_comment_tag*>(f.At({1})->GetCssNode())->text, "one\ntwo\n3");
    f.Type(f.At({1}), "single");
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] C(single) +R");
    // Name and value parts: trimmed into the document, the value tokenised again.
    ASSERT_TRUE(f.grid.EditNamePart(Value(f.At({0, 0}))));
    f.grid.Edit().SetText("  margin ");
    f.grid.EndEditItem(true);
    ASSERT_TRUE(f.grid.EditValuePart(Value(f.At({0, 0}))));
    f.grid.Edit().SetText(" 1PX   auto ");
    f.grid.EndEditItem(true);
    auto* declaration = static_cast<css_attribute_tag*>(f.At({0, 0})->GetCssNode());
    EXPECT_EQ(declaration->name, "margin");
    EXPECT_EQ(declaration->value, "1PX   auto");
    // The value is split into two parts again on commit, and the first is typed as pixels even
    // though the unit was typed in capitals.
    ASSERT_EQ(declaration->parts.size(), 2u);
    EXPECT_EQ(declaration->parts[0]->type, CSS_VALUE_PX);
    // The row shows the formatted value from FormatCssValue, not the raw stored text with its
    // inner spaces.
    EXPECT_EQ(f.At({0, 0})->GetValue(), FormatCssValue(declaration));
    // CheckGridInvariants returns an empty string when rows and document nodes agree; every test
    // ends on this check after changing rows.
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
}

TEST(GridEdit, CommentLineBeyondTheCommentsLinesStaysInside) {
    GridFixture f("/* a\nb */");
    auto* line = dynamic_cast<CCSSGridCtrlPropertySubComment*>(f.At({0, 0}));
    ASSERT_NE(line, nullptr);
    // The comment loses its second line while the line row is being edited.
    ASSERT_TRUE(f.grid.EditItem(line));
    // Cutting the node's text beneath the open editor leaves that line row pointing past the
    // comment's last line.
    static_cast<css_comment_tag*>(line->GetCssNode())->text = "a";
    f.grid.Edit().SetText("x");
    f.grid.EndEditItem(true);
    // Committing such a line appends it as a new line instead of writing outside the text: "a"
    // plus "x" gives "a\nx".
    EXPECT_EQ(static_cast<css_comment_tag*>(f.At({0})->GetCssNode())->text, "a\nx");
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
}

TEST(GridEdit, DisabledRowsTakeNoEdit) {
    GridFixture f("@media print { a { top: 0 } }");
    // Only the @media row is disabled here; the nested rule and its declaration count as disabled
    // through it.
    f.grid.SetRowEnabled(f.At({0}), false);
    EXPECT_FALSE(CCSSGridModel::IsRowEnabled(f.At({0, 0, 0})));
    EXPECT_FALSE(f.grid.EditItem(f.At({0, 0, 0})));
    EXPECT_FALSE(f.grid.EditItem(f.At({0, 0})));
    // Not even its placeholders make rows.
    f.grid.SetCurSel(f.At({0, 0, 1}));
    f.grid.OnChar(' ');
    // A leading '!' in the dump marks the disabled row; the tree is unchanged.
    EXPECT_EQ(f.Dump(), "!R(@media print)[R(a)[D(top|0) +P] +R] +R");
    f.grid.SetRowEnabled(f.At({0}), true);
    // Re-enabling the outer rule makes its inner rows editable again.
    EXPECT_TRUE(f.grid.EditItem(f.At({0, 0, 0})));
}

TEST(GridEdit, TypingNameThenColonMovesToTheValue) {
    GridFixture f("a { top: 0 }");
    // Path {0, 1} is the rule's placeholder row, the one after its only declaration.
    f.grid.SetCurSel(f.At({0, 1}));
    f.grid.OnChar('\r');  // Enter on "Add Property"
    // The placeholder is not edited itself: a new value row takes its place at {0, 1} and the
    // placeholder moves down.
    auto* row = Value(f.At({0, 1}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(f.grid.Edit().EditRow(), row);
    EXPECT_EQ(row->GetEditPart(), CCSSGridCtrlPropertyValue::kName);
    f.grid.Edit().SetText("margin");
    // OnEditEscaped with ':' keeps the same row in edit and only switches it from the name part to
    // the value part.
    f.grid.OnEditEscaped(':');
    EXPECT_EQ(f.grid.Edit().EditRow(), row);
    EXPECT_EQ(row->GetEditPart(), CCSSGridCtrlPropertyValue::kValue);
    f.grid.Edit().SetText("0");
    // A ';' ends the edit altogether, committing the value.
    f.grid.OnEditEscaped(';');
    EXPECT_EQ(f.grid.Edit().EditRow(), nullptr);
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) D(margin|0) +P] +R");
    EXPECT_EQ(f.Text(), "a {\n\ttop: 0;\n\tmargin: 0;\n}\n");
    // The new declaration and its edits are one step.
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] +R");
}

TEST(GridEdit, EscapeOnAnEmptyNameDeletesTheRowAndStartsNothing) {
    GridFixture f("a { top: 0 }");
    // Index 1 puts the new declaration after "top: 0", before the placeholder, and starts editing
    // its empty name.
    f.grid.NewProperty(f.At({0}), 1);
    auto* row = Value(f.At({0, 1}));
    ASSERT_NE(row, nullptr);
    f.grid.OnEditEscaped(' ');  // blank typed into the empty name
    // The row is only marked for deletion here; it leaves the tree when the host runs the posted
    // call.
    EXPECT_TRUE(row->IsPendingDelete());
    EXPECT_EQ(f.grid.Edit().EditRow(), nullptr);
    // A row marked for deletion takes no further edit of either part.
    EXPECT_FALSE(f.grid.EditValuePart(row));
    f.host.RunPosted(f.grid);
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] +R");
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
}

// The character goes on to the editor (the window types it there); the model keeps the text.
// Esc and Enter only start the edit.
TEST(GridEdit, TypingOnADeclarationStartsItsValueEdit) {
    GridFixture f("a { top: 0 }\nb {}");
    // In each case the character is either passed on to the editor (handedOver true) or only
    // starts the edit.
    const struct {
        int ch;
        bool handedOver;
    } cases[] = {{'1', true}, {';', true}, {0x4E2D, true}, {27, false}, {'\r', false}};
    for (const auto& c : cases) {
        f.grid.SetCurSel(f.At({0, 0}));
        EXPECT_EQ(f.grid.OnChar(c.ch), c.handedOver) << c.ch;
        // Every character starts the value edit on the selected declaration.
        EXPECT_EQ(f.grid.Edit().EditRow(), f.At({0, 0})) << c.ch;
        // The editor opens with the current value "0" whatever was typed, since the window, not
        // the model, types the character.
        EXPECT_EQ(f.grid.Edit().Text(), "0") << c.ch;
        // Cancelling after each case keeps the document as loaded, so the next case starts from
        // the same rows.
        f.grid.EndEditItem(false);
    }
    // A rule row starts no edit by typing.
    f.grid.SetCurSel(f.At({1}));
    EXPECT_FALSE(f.grid.OnChar('x'));
    EXPECT_EQ(f.grid.Edit().EditRow(), nullptr);
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] R(b)[+P] +R");
}

// A new row whose first edit is cancelled (Esc) or ends empty is taken back: neither the sheet,
// nor the history, nor the modified mark keep anything of it. Once its first text is in, it
// stays as any row does.
TEST(GridEdit, ANewRowWhoseFirstEditIsCancelledOrEmptyLeavesNothing) {
    // typed is what the new row holds when its first edit ends; takeData is passed to EndEditItem,
    // false acting as Esc and true committing even a blank text.
    struct Case {
        const char* name;
        std::function<void(GridFixture&)> make;
        const char* typed;
        bool takeData;
    } cases[] = {
        {"declaration, Esc", [](GridFixture& f) { f.grid.NewProperty(f.At({0}), 1); }, "4rem", false},
        {"declaration, left empty", [](GridFixture& f) { f.grid.NewProperty(f.At({0}), 1); }, " ", true},
        {"rule, Esc", [](GridFixture& f) { f.grid.NewRule(nullptr, 1); }, ".new", false},
        {"rule, left empty", [](GridFixture& f) { f.grid.NewRule(nullptr, 1); }, "", true},
        {"rule from Insert, Esc",
         [](GridFixture& f) {
             // With no selection, Insert makes a new top-level rule.
             f.grid.SetCurSel(nullptr);
             f.grid.InsertAtSelection();
         },
         ".new", false},
        {"comment, Esc", [](GridFixture& f) { f.grid.NewComment(nullptr, 0); }, "note", false},
        {"comment, left empty", [](GridFixture& f) { f.grid.NewComment(nullptr, 0); }, "  ", true},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once on an untouched sheet and once after a committed edit, so the
        // history and modified mark have something that must survive.
        for (bool editedBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (editedBefore ? ", after an edit" : ""));
            GridFixture f("a { top: 0 }\nb { left: 1px }");
            if (editedBefore) {
                // Row {1, 0} is "left: 1px" in rule b; changing it to 2px gives one undo step and
                // sets the modified mark.
                ASSERT_TRUE(f.grid.EditValuePart(Value(f.At({1, 0}))));
                f.grid.Edit().SetText("2px");
                f.grid.EndEditItem(true);
                ASSERT_TRUE(f.grid.IsModified());
            }
            // Text and rows are taken after the earlier edit, so the discarded row must bring the
            // sheet back exactly to them.
            const std::string text = f.Text(), rows = f.Dump();
            c.make(f);
            ASSERT_NE(f.grid.Edit().EditRow(), nullptr);
            EXPECT_TRUE(f.grid.IsNewRowEdit());
            f.grid.Edit().SetText(c.typed);
            f.grid.EndEditItem(c.takeData);
            // Deletions of rows wait for posted calls; running them here lets the taken-back row
            // leave the tree before the checks.
            f.host.RunPosted(f.grid);
            EXPECT_EQ(f.Text(), text);
            EXPECT_EQ(f.Dump(), rows);
            EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
            // The modified mark and CanUndo depend only on the earlier edit: with it both are
            // true, without it both are false.
            EXPECT_EQ(f.grid.IsModified(), editedBefore);
            // The first undo takes back the edit before, not a row that is gone.
            EXPECT_EQ(f.grid.CanUndo(), editedBefore);
            EXPECT_FALSE(f.grid.CanRedo());
            if (editedBefore) {
                ASSERT_TRUE(f.grid.Undo());
                // Undoing the earlier edit brings back 1px, written in the grid's own layout with
                // tabs and semicolons.
                EXPECT_EQ(f.Text(), "a {\n\ttop: 0;\n}\nb {\n\tleft: 1px;\n}\n");
                EXPECT_FALSE(f.grid.CanUndo());
                EXPECT_FALSE(f.grid.IsModified());
            }
        }
    }

    // Its name in, a new declaration stays; Esc on its value keeps what was typed.
    GridFixture f("a { top: 0 }");
    f.grid.NewProperty(f.At({0}), 1);
    f.grid.Edit().SetText("margin");
    // Once its name is in, the row is no longer a new-row edit, so ending the value edit keeps the
    // declaration.
    f.grid.OnEditEscaped(':');
    ASSERT_NE(f.grid.Edit().EditRow(), nullptr);
    EXPECT_FALSE(f.grid.IsNewRowEdit());
    f.grid.Edit().SetText("0 auto");
    // Committing the value adds it to the same undo step as the new declaration.
    f.grid.EndEditItem(true);
    EXPECT_EQ(f.Text(), "a {\n\ttop: 0;\n\tmargin: 0 auto;\n}\n");
    // One undo takes the whole new declaration back.
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Text(), "a {\n\ttop: 0;\n}\n");
    EXPECT_FALSE(f.grid.CanUndo());
}

TEST(GridEdit, ClicksStartTheEditOfThePartClicked) {
    GridFixture f("a { top: 0 }\n/* c */");
    struct Case {
        // f.Row takes indices in the opposite order from f.At, so each path here is reversed
        // before use.
        std::vector<int> row;  // top-level index first
        bool nameArea;
        bool taken;
        const char* editText;
    } cases[] = {
        {{0, 0}, true, true, "top"}, {{0, 0}, false, true, "0"}, {{0}, false, true, "a"},
        {{1}, false, true, "c"},     {{0, 1}, false, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<int> path(c.row.rbegin(), c.row.rend());
        EXPECT_EQ(f.grid.OnClickEdit(f.Row(path), c.nameArea), c.taken) << c.editText;
        EXPECT_EQ(f.grid.Edit().Text(), c.editText);
        // Each edit is committed with its text unchanged, so nothing is written and the sheet
        // stays unmodified.
        f.grid.EndEditItem(true);
    }
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] C(c) +R");
    EXPECT_FALSE(f.grid.IsModified());
}

TEST(GridEdit, ShortcutsWaitWhileACaptionIsEdited) {
    GridFixture f("a { top: 0 }\nb { left: 0 }");
    // The clipboard holds a rule so that Paste would have something to insert if it ran.
    f.clipboard.Put("c { x: 1; }");
    ASSERT_TRUE(f.grid.StartCaptionEdit(f.At({0})));
    // While a caption is edited every shortcut is refused, so none of them can touch the row under
    // the editor.
    for (auto shortcut : {CCSSGridModel::Shortcut::Cut, CCSSGridModel::Shortcut::Paste,
                          CCSSGridModel::Shortcut::Undo, CCSSGridModel::Shortcut::Insert})
        EXPECT_FALSE(f.grid.OnShortcut(shortcut));
    // Delete is refused too, and the caption edit stays open on rule "a".
    EXPECT_FALSE(f.grid.DeleteSelected());
    EXPECT_EQ(f.grid.Edit().EditRow(), f.At({0}));
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] R(b)[D(left|0) +P] +R");
    f.grid.EndEditItem(false);
    // Once the edit is cancelled the same Cut runs on the selected rule and removes "a" with its
    // declaration.
    EXPECT_TRUE(f.grid.OnShortcut(CCSSGridModel::Shortcut::Cut));
    EXPECT_EQ(f.Dump(), "R(b)[D(left|0) +P] +R");
}

TEST(GridEdit, LivePreviewShowsTypedTextAndLeavesTheDocument) {
    GridFixture f("h1 { color: red }");
    const std::string before = f.Text();
    ASSERT_TRUE(f.grid.EditValuePart(Value(f.At({0, 0}))));
    f.grid.Edit().SetText("blue");
    // One millisecond short of the delay: polling sends nothing yet.
    f.clock.Advance(GridEditSession::kPreviewDelay - std::chrono::milliseconds(1));
    f.grid.Edit().PreviewTimer().Poll();
    EXPECT_TRUE(f.preview.calls.empty());
    // Typing again restarts the delay, so advancing 2 ms more, 1 ms past the first deadline, still
    // sends nothing.
    f.grid.Edit().SetText("green");  // typing again starts the delay anew
    f.clock.Advance(2);
    f.grid.Edit().PreviewTimer().Poll();
    EXPECT_TRUE(f.preview.calls.empty());
    // A full delay after the last typing the pages get the typed text, once.
    f.clock.Advance(GridEditSession::kPreviewDelay);
    f.grid.Edit().PreviewTimer().Poll();
    EXPECT_EQ(f.preview.calls, (std::vector<std::string>{"preview color:green;"}));
    // Previews are sent under the sheet's path as bound in the fixture.
    EXPECT_EQ(f.preview.paths.front(), "css/main.css");
    // The preview leaves the document, its modified mark and its history as they were.
    EXPECT_EQ(f.Text(), before);
    EXPECT_FALSE(f.grid.IsModified());
    EXPECT_FALSE(f.grid.CanUndo());
    // Enter right after typing: the pages get the committed value, not the last typed preview.
    f.grid.Edit().SetText("navy");
    // Committing before the delay sends the committed value straight away.
    f.grid.EndEditItem(true);
    f.clock.Advance(1000);
    f.grid.Edit().PreviewTimer().Poll();
    // The pending timer sends nothing more after the commit, even 1000 ms on: two calls in all.
    EXPECT_EQ(f.preview.calls, (std::vector<std::string>{"preview color:green;", "preview color:navy;"}));
    // A value shown while typed, then typed back as it was and ended before the delay: no
    // change, and the pages are shown the document again.
    ASSERT_TRUE(f.grid.EditValuePart(Value(f.At({0, 0}))));
    f.grid.Edit().SetText("teal");
    // "teal" reaches the pages as the third call.
    f.clock.Advance(GridEditSession::kPreviewDelay);
    f.grid.Edit().PreviewTimer().Poll();
    f.grid.Edit().SetText("navy");
    // Typed back to "navy", the commit changes nothing in the document yet sends the document's
    // value as the fourth call, replacing "teal" on the pages.
    f.grid.EndEditItem(true);
    EXPECT_EQ(f.preview.calls.back(), "preview color:navy;");
    EXPECT_EQ(f.preview.calls.size(), 4u);
    // A session the server no longer lists gets nothing.
    f.preview.listed = false;
    ASSERT_TRUE(f.grid.EditValuePart(Value(f.At({0, 0}))));
    f.grid.Edit().SetText("black");
    f.clock.Advance(1000);
    f.grid.Edit().PreviewTimer().Poll();
    EXPECT_EQ(f.preview.calls.size(), 4u);
}

// The pages are shown the typed text while the document, its modified mark and its history stay
// as they were, also while the preview is being sent.
TEST(GridEdit, ATypedNameOrValueIsPreviewedWithoutTouchingTheDocument) {
    struct Case {
        const char* what;
        bool name;
        const char* typed;
        const char* shown;
    };
    // Two spaces in the value are sent as one; an empty value is still sent as "color:;", and a
    // name edit is sent with the unchanged value.
    const Case cases[] = {
        {"value", false, "blue  !important", "preview color:blue !important;"},
        {"empty value", false, "", "preview color:;"},
        {"name", true, "background", "preview background:red;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridFixture f("h1 { color: red; top: 0 }");
        const std::string before = f.Text();
        const auto* color = static_cast<const css_attribute_tag*>(f.At({0, 0})->GetCssNode());
        std::vector<std::string> seen;
        // whileCalled runs while the preview is being sent, recording the document text, modified
        // and undo state, and the declaration's name and value at that moment.
        f.preview.whileCalled = [&] {
            seen.push_back(f.Text() + (f.grid.IsModified() ? " modified" : "") +
                           (f.grid.CanUndo() ? " undo" : ""));
            seen.push_back(color->name.str() + ":" + FormatCssValue(color));
        };
        ASSERT_TRUE(c.name ? f.grid.EditNamePart(Value(f.At({0, 0})))
                           : f.grid.EditValuePart(Value(f.At({0, 0}))));
        f.grid.Edit().SetText(c.typed);
        f.clock.Advance(GridEditSession::kPreviewDelay);
        ASSERT_TRUE(f.grid.Edit().PreviewTimer().Poll());
        EXPECT_EQ(f.preview.calls, (std::vector<std::string>{c.shown}));
        // During the send the node still reads "color:red": the preview never writes the typed
        // text into the node, not even for the duration of the call.
        EXPECT_EQ(seen, (std::vector<std::string>{before, "color:red"}));
        EXPECT_EQ(f.Text(), before);
        EXPECT_FALSE(f.grid.IsModified());
        EXPECT_FALSE(f.grid.CanUndo());
        // The row still holds the same node afterwards, so no node was swapped in for the preview.
        EXPECT_EQ(f.At({0, 0})->GetCssNode(), color);
    }
}

TEST(GridEdit, PreviewTraffic) {
    struct Case {
        const char* name;
        std::function<void(GridFixture&)> action;
        std::vector<std::string> calls;
    } cases[] = {
        {"delete a declaration",
         [](GridFixture& f) {
             // Deleting tells the pages to remove the declaration, then previews what is left of
             // its rule.
             f.grid.DeleteRow(f.At({0, 0}));
         },
         {"remove color:red;", "preview h1{margin:0;}"}},
        {"insert two rules",
         [](GridFixture& f) { f.grid.InsertCssText(0, "x{top:0} y{}", nullptr); },
         {"preview x{top:0;}", "preview y{}"}},
        {"insert a comment", [](GridFixture& f) { f.grid.InsertComments(nullptr, 0, "note"); }, {}},
        {"move",
         [](GridFixture& f) {
             // Moving "color: red" down below "margin: 0" previews only the moved declaration.
             f.grid.MoveRow(f.At({0, 0}), true);
         },
         {"preview color:red;"}},
        {"disable",
         [](GridFixture& f) {
             // A disabled declaration is sent in its commented-out form.
             f.grid.SetRowEnabled(f.At({0, 0}), false);
         },
         {"preview /* [disabled] color:red; */"}},
        {"delete the placeholder",
         [](GridFixture& f) {
             // Path {0, 2} is the rule's placeholder; deleting it does nothing and sends nothing.
             f.grid.DeleteRow(f.At({0, 2}));
         },
         {}},
    };
    for (const Case& c : cases) {
        GridFixture f("h1 { color: red; margin: 0 }");
        c.action(f);
        EXPECT_EQ(f.preview.calls, c.calls) << c.name;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
    }
}

TEST(GridEdit, PasteClassifiesTheClipboardText) {
    const char* css = "/* top */\na { color: red; }\n";
    struct Case {
        const char* text;
        std::vector<int> selected;  // top-level index first
        const char* rows;
    } cases[] = {
        {"b { color: red; }", {1}, "C(top) R(b)[D(color|red) +P] R(a)[D(color|red) +P] +R"},
        {"top: 0; margin: 0", {1, 0}, "C(top) R(a)[D(top|0) D(margin|0) D(color|red) +P] +R"},
        {"top: 0", {1}, "C(top) R(a)[D(top|0) D(color|red) +P] +R"},
        {"a {}", {1}, "C(top) C(a {}) R(a)[D(color|red) +P] +R"},
        {"a:hover { color: red; }", {1}, "C(top) C(a:hover { color: red; }) R(a)[D(color|red) +P] +R"},
        {"top: 0;", {0}, "C(top: 0;) C(top) R(a)[D(color|red) +P] +R"},
    };
    for (const Case& c : cases) {
        GridFixture f(css);
        std::vector<int> path(c.selected.rbegin(), c.selected.rend());
        f.grid.SetCurSel(f.Row(path));
        f.clipboard.Put(c.text);
        EXPECT_TRUE(f.grid.PasteCss()) << c.text;
        // The clipboard is closed again after every paste.
        EXPECT_FALSE(f.clipboard.isOpen);
        EXPECT_EQ(f.Dump(), c.rows) << c.text;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.text;
    }
    // A clipboard that does not open, or holds no text: nothing happens.
    GridFixture f(css);
    f.grid.SetCurSel(f.At({1}));
    f.clipboard.opens = false;
    f.clipboard.Put("b { x: 1; }");
    // A clipboard that fails to open makes PasteCss return false.
    EXPECT_FALSE(f.grid.PasteCss());
    f.clipboard.opens = true;
    f.clipboard.hasText = false;
    // An open clipboard without text fails the same way.
    EXPECT_FALSE(f.grid.PasteCss());
    f.clipboard.hasText = true;
    // Path {1, 1} is the placeholder of rule "a".
    EXPECT_FALSE(f.grid.CutRow(f.At({1, 1})));  // "Add Property" has nothing to cut
    // None of the failed calls above changed a row.
    EXPECT_EQ(f.Dump(), "C(top) R(a)[D(color|red) +P] +R");
}

// The nodes under node as "C" comment, "R[...]" rule, "D" declaration, '-' before a disabled one.
std::string Kinds(const css_node_tag* node) {
    std::string out;
    // Only rules are descended into; comments and declarations are leaves, so the string shows the
    // node kinds and nesting alone.
    for (const css_node_tag* child : CssChildrenOf(node)) {
        if (!out.empty())
            out += ' ';
        out += child->enabled ? "" : "-";
        // Anything neither comment nor rule counts as a declaration here.
        out += child->type == CSS_NODE_COMMENT ? "C" : child->type == CSS_NODE_RULE ? "R" : "D";
        if (child->type == CSS_NODE_RULE)
            out += "[" + Kinds(child) + "]";
    }
    return out;
}

// Each way of making a comment out of text: no comment holds "*/", so the written sheet reads
// back as the nodes it was written from and is written again byte for byte.
TEST(GridEdit, TextMadeIntoACommentNeverEndsIt) {
    struct Case {
        const char* name;
        const char* css;
        std::function<void(GridFixture&)> action;
        const char* written;
        const char* kinds;
    } cases[] = {
        {"copy and paste of a rule with ':' and a disabled declaration",
         "a:hover { color: red; /* [disabled] margin: 0; */ }\n",
         [](GridFixture& f) {
             ASSERT_TRUE(f.grid.CopyRow(f.At({0})));
             f.grid.SetCurSel(f.At({0}));
             ASSERT_TRUE(f.grid.PasteCss());
         },
         "/* a:hover\n * {\n * color: red;\n * /* [disabled] margin: 0; * /\n * }\n */\n"
         "a:hover {\n\tcolor: red;\n\t/* [disabled] margin: 0; */\n}\n",
         "C R[D -D]"},
        {"paste of text that closes a comment inside", "p { }\n",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0}));
             f.clipboard.Put("x */ y { z }");
             ASSERT_TRUE(f.grid.PasteCss());
         },
         "/* x * / y { z } */\np {\n}\n", "C R[]"},
        {"paste of a comment with text after it", "p { }\n",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0}));
             f.clipboard.Put("/* x */ y */");
             ASSERT_TRUE(f.grid.PasteCss());
         },
         "/* x * / y */\np {\n}\n", "C R[]"},
        {"paste of whole comments", "p { }\n",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0}));
             f.clipboard.Put("/* x */\n/* [disabled] y:hover { z: 1; } */");
             ASSERT_TRUE(f.grid.PasteCss());
         },
         "/* x */\n/* [disabled] y:hover {\n\tz: 1;\n}*/ \np {\n}\n", "C -R[D] R[]"},
        {"a comment typed with \"*/\"", "/* x */\n",
         [](GridFixture& f) { f.Type(f.At({0}), "a */ b\nc */"); }, "/* a * / b\n * c * /\n */\n", "C"},
        {"a comment line typed with \"*/\"", "/* x\ny */\n",
         [](GridFixture& f) {
             f.Type(f.At({0, 0}), "z */");
         },
         "/* x\n * z * /\n */\n", "C"},
        {"a comment typed with \"*/\" in a rule then disabled", "a { /* x */ top: 0 }\n",
         [](GridFixture& f) {
             f.Type(f.At({0, 0}), "p */ q");
             f.grid.SetRowEnabled(f.At({0}), false);
         },
         "/* [disabled] a {\n\t[-- p * / q --]\n\ttop: 0;\n}*/ \n", "-R[C D]"},
        {"a declaration holding \"*/\" disabled in a disabled rule", "a { content: \"*/\"; top: 0 }\n",
         [](GridFixture& f) {
             f.grid.SetRowEnabled(f.At({0, 0}), false);
             f.grid.SetRowEnabled(f.At({0}), false);
         },
         "/* [disabled] a {\n\t[-- [disabled] content: \"*\\/\"; --]\n\ttop: 0;\n}*/ \n", "-R[-D D]"},
        {"a declaration holding \"*/\" disabled", "a { content: \"*/\"; top: 0 }\n",
         [](GridFixture& f) {
             f.grid.SetRowEnabled(f.At({0, 0}), false);
         },
         "a {\n\t/* [disabled] content: \"*\\/\"; */\n\ttop: 0;\n}\n", "R[-D D]"},
    };
    for (const Case& c : cases) {
        GridFixture f(c.css);
        c.action(f);
        // Text is the written sheet; Kinds checks that the action produced the expected nodes.
        EXPECT_EQ(f.Text(), c.written) << c.name;
        EXPECT_EQ(Kinds(f.document.root), c.kinds) << c.name;
        CCSSParser again;
        // Parsing the written text again must give the same kinds and write back the same bytes,
        // proving no comment was ended early.
        again.Parse(nullptr, f.Text());
        EXPECT_EQ(Kinds(again.root), c.kinds) << c.name;
        EXPECT_EQ(gridtest::Written(again), c.written) << c.name;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
    }
}

TEST(GridEdit, RuleTextGoesBeforeTheSelectedRowsBlock) {
    struct Case {
        std::vector<int> selected;
        const char* rows;
    } cases[] = {
        {{1}, "R(p)[D(top|0) +P] R(x)[+P] R(@media print)[R(a)[D(color|red) +P] +R] +R"},
        {{1, 0}, "R(p)[D(top|0) +P] R(@media print)[R(x)[+P] R(a)[D(color|red) +P] +R] +R"},
        {{1, 0, 0}, "R(p)[D(top|0) +P] R(@media print)[R(x)[+P] R(a)[D(color|red) +P] +R] +R"},
        {{0, 0}, "R(x)[+P] R(p)[D(top|0) +P] R(@media print)[R(a)[D(color|red) +P] +R] +R"},
    };
    for (const Case& c : cases) {
        GridFixture f("p { top: 0 }\n@media print { a { color: red } }");
        std::vector<int> path(c.selected.rbegin(), c.selected.rend());
        CCSSGridCtrlPropertyBase* selected = f.Row(path);
        // InsertCssText is given the selected row's index and parent, as a caller working from the
        // selection would pass them.
        f.grid.InsertCssText(f.grid.Tree().IndexOf(selected), "x{}", selected->GetParent());
        EXPECT_EQ(f.Dump(), c.rows);
        // The inserted rule becomes the selection, and it gets one preview call.
        EXPECT_EQ(f.grid.Edit().Selected()->GetName(), "x");
        EXPECT_EQ(f.preview.calls, (std::vector<std::string>{"preview x{}"}));
    }
}

// A page may create rules all day: each insert takes its nodes from the document's own arena,
// not from an arena of its own that would keep a whole chunk alive for one small rule.
TEST(GridEdit, InsertedNodesShareTheDocumentsArena) {
    GridFixture f("p { top: 0 }");
    // CssNodeArena::Of gives the arena a node was allocated from; the root's arena is the
    // document's.
    CssNodeArena& arena = CssNodeArena::Of(f.document.root);
    f.grid.InsertCssText(0, "x { left: 1 }", nullptr);
    f.grid.InsertDeclarations(f.At({0}), "right: 2;", 0);
    f.grid.InsertComments(nullptr, 0, "/* note */");
    // The declarations inserted at index 0 go before "left: 1", and the comment goes first in the
    // sheet.
    EXPECT_EQ(f.Text(), "/* note */\nx {\n\tright: 2;\n\tleft: 1;\n}\np {\n\ttop: 0;\n}\n");
    size_t nodes = 0;
    std::function<void(const css_node_tag*)> visit = [&](const css_node_tag* node) {
        ++nodes;
        EXPECT_EQ(&CssNodeArena::Of(node), &arena);
        for (const css_node_tag* child : CssChildrenOf(node))
            visit(child);
    };
    visit(f.document.root);
    // Seven nodes are visited: the root, the comment, rule x with its two declarations, and rule p
    // with its one.
    EXPECT_EQ(nodes, 7u);
}

TEST(GridEdit, MoveRow) {
    const char* css = "a { top: 0 }\n@media print { b { x: 1 } c { y: 2 } }\nd { left: 0; right: 0 }";
    struct Case {
        std::vector<int> row;  // top-level index first
        bool down;
        bool moved;
        const char* rows;
    } cases[] = {
        // A rule goes into a neighbouring '@' rule, at its first or last place.
        {{0},
         true,
         true,
         "R(@media print)[R(a)[D(top|0) +P] R(b)[D(x|1) +P] R(c)[D(y|2) +P] +R] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        {{2},
         false,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(b)[D(x|1) +P] R(c)[D(y|2) +P] R(d)[D(left|0) D(right|0) +P] "
         "+R] +R"},
        // The last rule inside '@media' leaves it downwards, the first one upwards.
        {{1, 1},
         true,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(b)[D(x|1) +P] +R] R(c)[D(y|2) +P] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        {{1, 0},
         false,
         true,
         "R(a)[D(top|0) +P] R(b)[D(x|1) +P] R(@media print)[R(c)[D(y|2) +P] +R] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        // Inside '@media': one step within the block.
        {{1, 0},
         true,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(c)[D(y|2) +P] R(b)[D(x|1) +P] +R] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        // At the top-level edge nothing moves.
        {{0}, false, false, nullptr},
        // The last declaration of a top-level rule goes into the next rule, first.
        {{0, 0},
         true,
         true,
         "R(a)[+P] R(@media print)[D(top|0) R(b)[D(x|1) +P] R(c)[D(y|2) +P] +R] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        {{2, 0},
         false,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(b)[D(x|1) +P] R(c)[D(y|2) +P] D(left|0) +R] R(d)[D(right|0) "
         "+P] +R"},
        // A declaration inside a nested rule leaves it, next to it.
        {{1, 1, 0},
         true,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(b)[D(x|1) +P] R(c)[+P] D(y|2) +R] R(d)[D(left|0) D(right|0) "
         "+P] +R"},
        {{2, 0},
         true,
         true,
         "R(a)[D(top|0) +P] R(@media print)[R(b)[D(x|1) +P] R(c)[D(y|2) +P] +R] R(d)[D(right|0) D(left|0) "
         "+P] +R"},
        {{2, 1}, true, false, nullptr},
        // Placeholders stay where they are.
        {{0, 1}, true, true, nullptr},
    };
    for (const Case& c : cases) {
        GridFixture f(css);
        const std::string before = f.Dump();
        std::vector<int> path(c.row.rbegin(), c.row.rend());
        // A null expected dump means the rows must stay as they were.
        EXPECT_EQ(f.grid.MoveRow(f.Row(path), c.down), c.moved) << before;
        EXPECT_EQ(f.Dump(), c.rows ? c.rows : before) << c.row[0];
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
        if (c.rows) {
            // Each successful move is one undo step that restores the whole earlier dump.
            ASSERT_TRUE(f.grid.Undo());
            EXPECT_EQ(f.Dump(), before);
        }
    }
}

// Statements («@import url(a.css);», «@layer a, b;») hold nothing and have no placeholder; no rule
// goes into them or above the ones a sheet begins with, where browsers read them only.
TEST(GridEdit, StatementsTakeNothingInAndStayAboveTheRules) {
    const char* const css =
        "@charset \"utf-8\";\n@import url(\"tokens.css\");\n@layer reset, base;\n/* note */\n"
        "a { top: 0 }\n@media print { @import url(x.css); b { x: 1 } }\n@font-face { }";
    // The statements come first and have no placeholder row, unlike rules; the comment "note"
    // follows them.
    const char* const head =
        "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) R(@layer reset, base) C(note) ";
    const std::string rest =
        "R(a)[D(top|0) +P] R(@media print)[R(@import url(x.css)) R(b)[D(x|1) +P] +R] "
        "R(@font-face)[+R] +R";
    struct Case {
        const char* name;
        std::function<bool(GridFixture&)> act;
        const char* rows;  // null: nothing changed
    } cases[] = {
        {"a picked rule with the first row selected",
         [](GridFixture& f) {
             // Inserting at index 0 still places the rule after the leading statements, just
             // before the comment.
             f.grid.InsertCssText(0, ".new{}", nullptr);
             return true;
         },
         "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) R(@layer reset, base) R(.new)[+P] C(note) "},
        {"a picked rule with a statement selected",
         [](GridFixture& f) {
             // A statement passed as parent holds nothing, so the new rule goes after the
             // statements at top level.
             f.grid.InsertCssText(1, ".new{}", f.At({1}));
             return true;
         },
         "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) R(@layer reset, base) R(.new)[+P] C(note) "},
        {"Insert with nothing selected",
         [](GridFixture& f) {
             f.grid.SetCurSel(nullptr);
             f.grid.InsertAtSelection();
             f.grid.Edit().SetText(".new");
             return f.grid.EndEditItem(true);
         },
         "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) R(@layer reset, base) R(.new)[+P] C(note) "},
        {"a rule moved up from below them",
         [](GridFixture& f) { return f.grid.MoveRow(f.At({4}), false) && !f.grid.MoveRow(f.At({3}), false); },
         "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) R(@layer reset, base) R(a)[D(top|0) +P] "
         "C(note) "},
        {"a statement moved down past a comment, then a rule",
         [](GridFixture& f) { return f.grid.MoveRow(f.At({2}), true) && !f.grid.MoveRow(f.At({3}), true); },
         "R(@charset \"utf-8\") R(@import url(\"tokens.css\")) C(note) R(@layer reset, base) R(a)"},
        {"a declaration moved up past them",
         [](GridFixture& f) {
             // The first declaration of "a" cannot move up, since that would put it above the
             // statements.
             return !f.grid.MoveRow(f.At({4, 0}), false);
         },
         nullptr},
        {"a declaration moved down past a statement in a block",
         [](GridFixture& f) {
             // Two downward moves end with "top" inside @media after its @import statement and
             // before rule "b".
             return f.grid.MoveRow(f.At({4, 0}), true) && f.grid.MoveRow(f.At({5, 0}), true);
         },
         "R(a)[+P] R(@media print)[R(@import url(x.css)) D(top|0) R(b)[D(x|1) +P] +R] R(@font-face)[+R] +R"},
        {"declarations pasted on a statement",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({1}));
             f.clipboard.Put("color: red;");
             return f.grid.PasteCss();
         },
         "R(@charset \"utf-8\") C(color: red;) R(@import url(\"tokens.css\")) R(@layer reset, base) "
         "C(note) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f(css);
        ASSERT_EQ(f.Dump(), head + rest);
        const std::string text = f.Text();
        EXPECT_TRUE(c.act(f));
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
        const std::string rows = f.Dump();
        // For the refused move the rows must be exactly as loaded.
        if (!c.rows) {
            EXPECT_EQ(rows, head + rest);
            continue;
        }
        // The expected string covers only part of the dump, so it is searched for.
        EXPECT_NE(rows.find(c.rows), std::string::npos) << rows;
        // The statements are written as they were read, whatever moved around them.
        const std::string written = f.Text();
        // Every statement, including the tab-indented one inside @media, is written as read,
        // whatever moved around it.
        for (const char* statement : {"@charset \"utf-8\";\n", "@import url(\"tokens.css\");\n",
                                      "@layer reset, base;\n", "\t@import url(x.css);\n"})
            EXPECT_NE(written.find(statement), std::string::npos) << statement << " in\n" << written;
        // Each successful action is one undo step back to the loaded text.
        ASSERT_TRUE(f.grid.Undo());
        EXPECT_EQ(f.Text(), text);
    }
}

TEST(GridEdit, CommentLineRowsActAsTheirComment) {
    const char* css = "a { /* one\ntwo */ top: 0 }";
    // Delete, cut and copy take the whole comment, with every line.
    {
        GridFixture f(css);
        // Path {0, 0, 0} is the line row "two" of the comment.
        f.grid.SetCurSel(f.At({0, 0, 0}));
        EXPECT_TRUE(f.grid.DeleteSelected());
        EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] +R");
        // After the whole comment is gone, the selection goes to the row now at the comment's
        // place, the declaration "top".
        EXPECT_EQ(f.grid.Edit().Selected(), f.At({0, 0}));
    }
    {
        GridFixture f(css);
        EXPECT_TRUE(f.grid.CutRow(f.At({0, 0, 0})));
        // Cut writes the comment with every line, continuation lines starting with " * ".
        EXPECT_EQ(f.clipboard.text, "/* one\n * two\n */\n");
        EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] +R");
    }
    // Paste and new rows go beside the comment, never into it.
    {
        GridFixture f(css);
        f.grid.SetCurSel(f.At({0, 0, 0}));
        f.clipboard.Put("left: 1;");
        EXPECT_TRUE(f.grid.PasteCss());
        // Pasted declarations go before the comment, so the comment moves to {0, 1}.
        EXPECT_EQ(f.Dump(), "R(a)[D(left|1) C(one)[L(two)] D(top|0) +P] +R");
        f.grid.SetCurSel(f.At({0, 1, 0}));
        f.grid.NewPropertyAtSelection();
        // A new declaration from the line row is inserted before the comment, not inside it.
        EXPECT_EQ(f.Dump(), "R(a)[D(left|1) D(|) C(one)[L(two)] D(top|0) +P] +R");
        f.grid.EndEditItem(false);
        // The cancelled empty declaration is removed only when the posted deletion runs, putting
        // the comment back at {0, 1}.
        f.host.RunPosted(f.grid);
        f.grid.SetCurSel(f.At({0, 1, 0}));
        f.grid.NewCommentAtSelection();
        f.grid.Edit().SetText("c");
        f.grid.EndEditItem(true);
        // The new comment also goes before the comment whose line was selected.
        EXPECT_EQ(f.Dump(), "R(a)[D(left|1) C(c) C(one)[L(two)] D(top|0) +P] +R");
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
    }
}

TEST(GridEdit, DeleteKeyLeavesPlaceholdersAndSelectsTheNeighbour) {
    GridFixture f("a { top: 0; left: 0 }\nb { }");
    f.grid.SetCurSel(f.At({0, 2}));
    // Path {0, 2} is rule "a"'s placeholder and {2} the top-level one; Delete refuses both.
    EXPECT_FALSE(f.grid.DeleteSelected());
    f.grid.SetCurSel(f.At({2}));
    EXPECT_FALSE(f.grid.DeleteSelected());
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) D(left|0) +P] R(b)[+P] +R");
    f.grid.SetCurSel(f.At({0, 1}));
    // After deleting "left" the next row, the rule's placeholder, is selected.
    EXPECT_EQ(f.grid.RowToSelectAfterDelete(f.At({0, 1})), f.At({0, 2}));
    // After deleting rule "b" the top-level placeholder after it is selected.
    EXPECT_EQ(f.grid.RowToSelectAfterDelete(f.At({1})), f.At({2}));
    // Path {1, 0} is b's placeholder; the row given for it is its parent rule.
    EXPECT_EQ(f.grid.RowToSelectAfterDelete(f.At({1, 0})), f.At({1}));
}

TEST(GridEdit, EmptySelectorEndsInADelayedDeletion) {
    GridFixture f("a { top: 0 }\nb { left: 0 }\nc { }");
    CCSSGridCtrlPropertyBase* b = f.At({1});
    ASSERT_TRUE(f.grid.StartCaptionEdit(b));
    f.grid.Edit().SetText("");
    f.grid.EndEditItem(true);
    // The empty selector posts one call that destroys the row later.
    ASSERT_EQ(f.host.posted.size(), 1u);
    EXPECT_TRUE(b->IsPendingDelete());
    // The rule left the document with its row; the row now at its place is selected.
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] R(c)[+P] +R");
    // Selection moves to the row now at index 1, rule "c".
    EXPECT_EQ(f.grid.Edit().Selected(), f.At({1}));
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
    // The pages drop the rule under its old selector.
    EXPECT_EQ(f.preview.calls.front(), "remove b{left:0;}");
    f.host.RunPosted(f.grid);
    f.host.RunPosted(f.grid);
    // Undo brings back the rule as it was before its selector was cleared.
    ASSERT_TRUE(f.grid.Undo());
    // Two undo steps are taken before rule "b" is back with its selector and declaration.
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] R(b)[D(left|0) +P] R(c)[+P] +R");
}

// An emptied @media caption takes the rule out with everything in it; whatever then reaches a row
// that was inside (a click, a key, the preview timer, a command) finds it gone.
TEST(GridEdit, RowsInsideARuleItsEditRemovedTakeNothingMore) {
    using Row = CCSSGridCtrlPropertyBase;
    // Rule "a" inside @media and its only declaration.
    const std::vector<int> rule = {0, 0}, declaration = {0, 0, 0};  // top-level index first
    struct Case {
        const char* name;
        std::vector<int> inner;
        std::function<void(GridFixture&, Row*)> action;
    } cases[] = {
        {"click on the value", declaration,
         [](GridFixture& f, Row* row) {
             f.grid.SetCurSel(row);
             f.grid.OnClickEdit(row, false);
         }},
        {"click on the name", declaration,
         [](GridFixture& f, Row* row) {
             f.grid.SetCurSel(row);
             f.grid.OnClickEdit(row, true);
         }},
        {"double click", declaration,
         [](GridFixture& f, Row* row) {
             f.grid.SetCurSel(row);
             if (!f.grid.OnDoubleClick(row, false))
                 f.grid.ToggleExpanded(row);
         }},
        {"expand box", rule,
         [](GridFixture& f, Row* row) {
             f.grid.SetCurSel(row);
             f.grid.ToggleExpanded(row);
         }},
        {"click on the caption", rule,
         [](GridFixture& f, Row* row) {
             f.grid.SetCurSel(row);
             f.grid.OnClickEdit(row, false);
         }},
        {"name edit", declaration, [](GridFixture& f, Row* row) { f.grid.EditNamePart(Value(row)); }},
        {"caption edit", rule, [](GridFixture& f, Row* row) { f.grid.StartCaptionEdit(row); }},
        {"new declaration", rule, [](GridFixture& f, Row* row) { f.grid.NewProperty(row, 0); }},
        {"new comment", rule, [](GridFixture& f, Row* row) { f.grid.NewComment(row, 0); }},
        {"insert text", rule,
         [](GridFixture& f, Row* row) { f.grid.InsertDeclarations(row, "color: red", 0); }},
        {"insert rules", rule, [](GridFixture& f, Row* row) { f.grid.InsertCssText(0, "x {}", row); }},
        {"delete", declaration, [](GridFixture& f, Row* row) { f.grid.DeleteRow(row); }},
        {"cut", declaration, [](GridFixture& f, Row* row) { f.grid.CutRow(row); }},
        {"move", declaration, [](GridFixture& f, Row* row) { f.grid.MoveRow(row, true); }},
        {"disable", declaration, [](GridFixture& f, Row* row) { f.grid.SetRowEnabled(row, false); }},
    };
    for (const Case& c : cases) {
        GridFixture f("@media print { a { top: 0 } }\nb { left: 0 }");
        Row* inner = f.Row(std::vector<int>(c.inner.rbegin(), c.inner.rend()));
        ASSERT_NE(inner, nullptr) << c.name;
        // The caption edit of @media is opened and emptied, but not ended, before each action
        // reaches the inner row.
        ASSERT_TRUE(f.grid.StartCaptionEdit(f.At({0})));
        f.grid.Edit().SetText("");
        c.action(f, inner);
        // Whatever the action, neither the selection nor the edit row ends on the inner row.
        EXPECT_FALSE(f.grid.Edit().Selected() == inner || f.grid.Edit().EditRow() == inner) << c.name;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
        // The next key, typing and the preview timer, before and after the rows are destroyed.
        for (int round = 0; round < 2; ++round) {
            f.grid.OnChar('1');
            f.grid.Edit().SetText("blue");
            // Ten delays make sure the preview timer is due when polled.
            f.clock.Advance(10 * GridEditSession::kPreviewDelay);
            f.grid.Edit().PreviewTimer().Poll();
            EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
            f.host.RunPosted(f.grid);
        }
        f.grid.EndEditItem(false);
        // Only rule "b" is left in the written sheet, whatever the case did.
        EXPECT_EQ(f.Text(), "b {\n\tleft: 0;\n}\n") << c.name;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
    }
}

TEST(GridEdit, RebuildDropsPendingDeletions) {
    GridFixture f("a { top: 0 }");
    ASSERT_TRUE(f.grid.StartCaptionEdit(f.At({0})));
    f.grid.Edit().SetText("");
    f.grid.EndEditItem(true);
    // The empty selector left one deletion posted.
    ASSERT_EQ(f.host.posted.size(), 1u);
    // Another document comes in before the posted call arrives.
    f.Load("x { y: 1 }");
    f.preview.calls.clear();
    f.host.RunPosted(f.grid);
    // The posted deletion finds nothing of the old rows and leaves the new document's rows as
    // loaded.
    EXPECT_EQ(f.Dump(), "R(x)[D(y|1) +P] +R");
    // Nor does it send anything to the pages.
    EXPECT_TRUE(f.preview.calls.empty());
}

}  // namespace
