// The undo history: chunks, groups, merges, the modified mark and the places entries restore.
#include <gtest/gtest.h>

#include "tests/views/GridTestSupport.h"

using gridtest::GridFixture;

namespace {

// Toggling the first declaration 33 times records 33 steps; states[i] holds the text after i
// toggles, so every undo and redo is checked against the exact text of its step, however the
// history stores them.
TEST(GridHistory, ChunkBoundariesBothWays) {
    GridFixture f("a { top: 0 }");
    const std::string original = f.Text();
    std::vector<std::string> states{original};
    for (int i = 0; i < 33; ++i) {
        // The first call disables the declaration (i = 0 gives false) and each later call flips it
        // back, so every step really changes the text.
        f.grid.SetRowEnabled(f.At({0, 0}), i % 2 != 0);
        states.push_back(f.Text());
    }
    // The walk runs from the newest step down: the first undo must give states[32], the last
    // states[0], the original.
    for (int i = 33; i > 0; --i) {
        ASSERT_TRUE(f.grid.CanUndo());
        ASSERT_TRUE(f.grid.Undo());
        EXPECT_EQ(f.Text(), states[i - 1]) << i;
    }
    // With every step undone, CanUndo and Undo must both report nothing left rather than act.
    EXPECT_FALSE(f.grid.CanUndo());
    EXPECT_FALSE(f.grid.Undo());
    // Redo replays forward: after the i-th redo the text must equal states[i], up to states[33].
    for (int i = 1; i <= 33; ++i) {
        ASSERT_TRUE(f.grid.Redo());
        EXPECT_EQ(f.Text(), states[i]) << i;
    }
    EXPECT_FALSE(f.grid.CanRedo());
    // A change after undoing drops every undone step, later chunks with them.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(f.grid.Undo());
    // After five undos the history sits at step 33 - 5 = 28; typing a selector records a new step,
    // so the five undone steps must be gone and one undo lands on states[28].
    f.Type(f.At({0}), "b");
    EXPECT_FALSE(f.grid.CanRedo());
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Text(), states[28]);
}

// Each action is several calls, yet after one undo the rows must match the start and CanUndo must
// be false, so the whole action was recorded as a single step.
TEST(GridHistory, GroupsAndMerges) {
    struct Case {
        const char* name;
        std::function<void(GridFixture&)> action;
    } cases[] = {
        {"paste three rules",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0}));
             f.clipboard.Put("x { top: 0; } y { top: 1; } z { top: 2; }");
             f.grid.PasteCss();
         }},
        {"new rule and its selector",
         [](GridFixture& f) {
             // Creating the rule, typing its selector and ending the edit must all undo together.
             f.grid.NewRule(nullptr, 1);
             f.grid.Edit().SetText("n");
             f.grid.EndEditItem(true);
         }},
        {"new declaration, its name and value",
         [](GridFixture& f) {
             // The name and value are typed across two OnEditEscaped calls, ':' and then ';', and
             // the creation plus both texts form one step.
             f.grid.NewProperty(f.At({0}), 0);
             f.grid.Edit().SetText("color");
             f.grid.OnEditEscaped(':');
             f.grid.Edit().SetText("red");
             f.grid.OnEditEscaped(';');
         }},
        {"three moves of one rule",
         [](GridFixture& f) {
             // At({i}) follows the rule as each downward move shifts it one place, and the three
             // moves must merge.
             for (int i = 0; i < 3; ++i)
                 f.grid.MoveRow(f.At({i}), true);
         }},
        {"a top-level rule into '@media' and on",
         [](GridFixture& f) {
             f.grid.MoveRow(f.At({2}), false);
             f.grid.MoveRow(f.At({1, 1}), false);
         }},
    };
    // A fresh fixture for each case keeps one case's history out of the next.
    for (const Case& c : cases) {
        GridFixture f("a { top: 0 }\nb { }\nc { }\n@media print { d { } }");
        const std::string before = f.Dump();
        c.action(f);
        const std::string after = f.Dump();
        EXPECT_NE(after, before) << c.name;
        ASSERT_TRUE(f.grid.Undo()) << c.name;
        EXPECT_EQ(f.Dump(), before) << c.name;
        EXPECT_FALSE(f.grid.CanUndo()) << c.name;
        ASSERT_TRUE(f.grid.Redo()) << c.name;
        EXPECT_EQ(f.Dump(), after) << c.name;
        // CheckGridInvariants returns an empty string when the grid keeps all of its rules, so any
        // text it returns fails the case.
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.name;
    }
}

// The saved place is a point in the history, not a flag. Worked through 'esusr': edit to s1, save
// there, undo to the original, save there, redo to s1, which differs from the saved original, so
// modified is true. In 'esueu' the second edit drops the branch holding the saved s1, so its undo
// lands on the original, which still differs from it.
TEST(GridHistory, ModifiedMarkFollowsTheSavedPlace) {
    struct Case {
        const char* steps;  // e: edit, s: save, u: undo, r: redo
        bool modified;
    } cases[] = {
        {"esur", false},
        {"esu", true},
        {"eesuur", true},
        {"eesuurr", false},
        // Saved in mid-history: back at the tip the document still differs from the file.
        {"esusr", true},
        {"esusru", false},
        {"eusr", true},
        {"esueu", true},
    };
    for (const Case& c : cases) {
        GridFixture f("a { top: 0 }");
        int edits = 0;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'e':
                    // Each edit types a different selector, s1, s2 and so on, so no edit leaves
                    // the text as it was.
                    f.Type(f.At({0}), "s" + std::to_string(++edits));
                    break;
                case 's':
                    // ClearModified stands in for a save: it makes the current place in the
                    // history the saved one.
                    f.grid.ClearModified();
                    break;
                case 'u':
                    // The results of Undo and Redo are not checked here; only the modified mark at
                    // the end is compared.
                    f.grid.Undo();
                    break;
                case 'r':
                    f.grid.Redo();
                    break;
            }
        }
        EXPECT_EQ(f.grid.IsModified(), c.modified) << c.steps;
    }
}

// Deletions at the start, middle and end of rules, blocks, comments and disabled rules kept inside
// comments: undo must give back the text byte for byte and the same rows, and the deletion must
// redo and undo again the same way.
TEST(GridHistory, UndoneDeletionsComeBackWhereTheyWere) {
    struct Case {
        const char* css;
        std::vector<int> row;  // top-level index first
    } cases[] = {
        {"a { color: red; b { top: 1px } }", {0, 1}},
        {"@media print { a { x: 1 } b { y: 2 } }", {0, 1}},
        {"a { top: 0 }\nb { left: 0 }", {1}},
        {"a { top: 0; /* c\nd */ left: 0 }", {0, 1}},
        {"a { top: 0; left: 0 }", {0, 1}},
        {"/* [disabled] a { top: 0 } */\nb { }", {0}},
        {"/* [disabled] a { x: 1; [-- [disabled] ins: ; --] y: 2; [-- c --] } */", {0, 0}},
        {"/* [disabled] a { x: 1; [-- [disabled] ins: ; --] y: 2; [-- c --] } */", {0, 1}},
        {"/* [disabled] a { x: 1; [-- [disabled] ins: ; --] y: 2; [-- c --] } */", {0, 2}},
        {"/* [disabled] a { x: 1; [-- [disabled] ins: ; --] y: 2; [-- c --] } */", {0, 3}},
        {"a { x: 1; /* [disabled] ins: ; */ y: 2; }", {0, 1}},
    };
    for (const Case& c : cases) {
        GridFixture f(c.css);
        const std::string text = f.Text();
        const std::string rows = f.Dump();
        // c.row lists the top-level index first, while Row takes the path innermost first, so {0,
        // 1} is passed as {1, 0}.
        std::vector<int> path(c.row.rbegin(), c.row.rend());
        f.grid.DeleteRow(f.Row(path));
        const std::string deleted = f.Text();
        ASSERT_TRUE(f.grid.Undo()) << c.css;
        EXPECT_EQ(f.Text(), text) << c.css;
        EXPECT_EQ(f.Dump(), rows) << c.css;
        ASSERT_TRUE(f.grid.Redo()) << c.css;
        EXPECT_EQ(f.Text(), deleted) << c.css;
        ASSERT_TRUE(f.grid.Undo()) << c.css;
        EXPECT_EQ(f.Text(), text) << c.css;
    }
}

// Typing '@media x' over a selector turns the rule into a block, so its trailing '+P' row becomes
// '+R'; undo must bring back '+P', and redo '+R' again.
TEST(GridHistory, SelectorUndoKeepsTheRightPlaceholder) {
    GridFixture f("a { top: 0 }");
    f.Type(f.At({0}), "@media x");
    EXPECT_EQ(f.Dump(), "R(@media x)[D(top|0) +R] +R");
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Dump(), "R(a)[D(top|0) +P] +R");
    ASSERT_TRUE(f.grid.Redo());
    EXPECT_EQ(f.Dump(), "R(@media x)[D(top|0) +R] +R");
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
}

// Selectors that their joined text would not give back: a quote left open before a line break,
// a ';' inside parentheses of a nested rule's selector.
TEST(GridHistory, UndoGivesTheSelectorsBackAsTheyWereRead) {
    const struct {
        const char* sheet;
        bool nested;
    } cases[] = {
        {"a\"\n,b{}", false},
        {"a{p:is(;){}}", true},
        {"@media x{p:is(;){}}", true},
    };
    // Each selector is copied into a std::string so that lists taken before and after an edit can
    // be compared by value.
    const auto selectors = [](const css_node_tag* node) {
        std::vector<std::string> list;
        for (const auto& selector : static_cast<const css_rule_tag*>(node)->selectors)
            list.emplace_back(selector.data(), selector.size());
        return list;
    };
    for (const auto& c : cases) {
        GridFixture f(c.sheet);
        const std::string text = f.Text();
        // In the nested cases the rule tested is the first one inside the outer rule or block.
        CCSSGridCtrlPropertyBase* rule = c.nested ? f.At({0, 0}) : f.At({0});
        // The same node is read after the rename, undo and redo, so these steps must change that
        // node in place rather than replace it.
        const css_node_tag* node = rule->GetCssNode();
        const std::vector<std::string> before = selectors(node);
        ASSERT_FALSE(before.empty()) << c.sheet;
        f.Type(rule, "x1");
        // After the rename the list holds just 'x1'; undo must restore the pieces as first read,
        // not a split of their joined text.
        ASSERT_EQ(selectors(node), (std::vector<std::string>{"x1"})) << c.sheet;
        ASSERT_TRUE(f.grid.Undo()) << c.sheet;
        EXPECT_EQ(selectors(node), before) << c.sheet;
        EXPECT_EQ(f.Text(), text) << c.sheet;
        ASSERT_TRUE(f.grid.Redo()) << c.sheet;
        EXPECT_EQ(selectors(node), (std::vector<std::string>{"x1"})) << c.sheet;
        EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "") << c.sheet;
    }
}

// A disabled row cannot be edited; undoing the disable must set the node's enabled flag back and
// make EditItem succeed again.
TEST(GridHistory, UndoingADisableMakesTheRowEditableAgain) {
    GridFixture f("a { top: 0 }");
    f.grid.SetRowEnabled(f.At({0, 0}), false);
    EXPECT_FALSE(f.grid.EditItem(f.At({0, 0})));
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_TRUE(f.At({0, 0})->GetCssNode()->enabled);
    EXPECT_TRUE(f.grid.EditItem(f.At({0, 0})));
}

// Three separate steps: a value edit, an edit of the comment's first line, then an edit of the
// whole comment; three undos must give back the original text and three redos the edited one.
TEST(GridHistory, TextEditsOfDeclarationsAndCommentsRoundTrip) {
    GridFixture f("a { top: 0 }\n/* x\ny */");
    const std::string text = f.Text();
    auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(f.At({0, 0}));
    ASSERT_TRUE(f.grid.EditValuePart(value));
    f.grid.Edit().SetText("1px");
    f.grid.EndEditItem(true);
    f.Type(f.At({1, 0}), "z");
    f.Type(f.At({1}), "one line");
    const std::string edited = f.Text();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Text(), text);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.grid.Redo());
    EXPECT_EQ(f.Text(), edited);
    EXPECT_EQ(gridtest::CheckGridInvariants(f.grid), "");
}

// The rows a grid built afresh over the fixture's document shows.
std::string RebuiltRows(GridFixture& f) {
    // A second fixture builds its grid over this fixture's document, so its rows show what a build
    // from scratch would give for the current state.
    GridFixture fresh;
    fresh.grid.Rebuild(fresh.session, "css/main.css", &f.document);
    std::string rows = fresh.Dump();
    // The fresh grid is detached from f's document before fresh is destroyed.
    fresh.grid.Rebuild(0, "", nullptr);
    return rows;
}

// Every operation as the user runs it: its first run, undo and redo each leave the rows a fresh
// build of the document gives, undo the text before and redo the text after, the modified mark
// following.
TEST(GridHistory, EveryOperationRunsUndoesAndRedoesLikeAFreshBuild) {
    using gridtest::CheckGridInvariants;
    // Top-level rows: 0 is rule a, 1 the two-line comment, 2 the '@media' block holding b, 3 the
    // empty rule c.
    const std::string sheet =
        "a { color: red; top: 0 }\n/* note\nline two */\n@media print { b { left: 1px } }\nc { }\n";
    // EditValuePart and EditNamePart take a value row, so the row returned by At is cast to that
    // type.
    auto value = [](CCSSGridCtrlPropertyBase* row) { return static_cast<CCSSGridCtrlPropertyValue*>(row); };
    struct Case {
        const char* name;
        std::function<void(GridFixture&)> action;
        int steps = 1;  // undo steps the operation takes
    } cases[] = {
        {"disable a declaration",
         [](GridFixture& f) {
             f.grid.SetRowEnabled(f.At({0, 0}), false);
         }},
        {"disable a rule in a block",
         [](GridFixture& f) {
             f.grid.SetRowEnabled(f.At({2, 0}), false);
         }},
        {"rename a rule", [](GridFixture& f) { f.Type(f.At({0}), "a, x"); }},
        {"edit a value",
         [&](GridFixture& f) {
             ASSERT_TRUE(f.grid.EditValuePart(value(f.At({0, 0}))));
             f.grid.Edit().SetText("blue");
             f.grid.EndEditItem(true);
         }},
        {"edit a name",
         [&](GridFixture& f) {
             ASSERT_TRUE(f.grid.EditNamePart(value(f.At({0, 1}))));
             f.grid.Edit().SetText("bottom");
             f.grid.EndEditItem(true);
         }},
        {"edit a comment", [](GridFixture& f) { f.Type(f.At({1}), "one"); }},
        {"edit a comment's line",
         [](GridFixture& f) {
             f.Type(f.At({1, 0}), "two");
         }},
        {"delete a declaration",
         [](GridFixture& f) {
             f.grid.DeleteRow(f.At({0, 1}));
         }},
        {"delete a rule in a block",
         [](GridFixture& f) {
             f.grid.DeleteRow(f.At({2, 0}));
         }},
        {"cut a rule", [](GridFixture& f) { ASSERT_TRUE(f.grid.CutRow(f.At({3}))); }},
        {"empty a selector",
         [](GridFixture& f) {
             // Emptying a selector leaves work posted to the host, which RunPosted runs here; the
             // case as a whole takes two undo steps.
             f.Type(f.At({3}), "");
             f.host.RunPosted(f.grid);
         },
         2},
        {"paste rules",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({3}));
             f.clipboard.Put("x { top: 1 } y { top: 2 }");
             ASSERT_TRUE(f.grid.PasteCss());
         }},
        {"paste declarations",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0, 0}));
             f.clipboard.Put("left: 3px; right: 4px");
             ASSERT_TRUE(f.grid.PasteCss());
         }},
        {"paste a comment",
         [](GridFixture& f) {
             f.grid.SetCurSel(f.At({0}));
             f.clipboard.Put("/* pasted */");
             ASSERT_TRUE(f.grid.PasteCss());
         }},
        {"insert rule text in a block",
         [](GridFixture& f) {
             // The rule text is inserted into the '@media' block at b's place.
             f.grid.InsertCssText(0, "d { top: 5 }", f.At({2, 0}));
         }},
        {"new rule with its selector",
         [](GridFixture& f) {
             f.grid.NewRule(nullptr, 1);
             f.grid.Edit().SetText("n");
             f.grid.EndEditItem(true);
         }},
        {"new declaration with its name and value",
         [](GridFixture& f) {
             f.grid.NewProperty(f.At({3}), 0);
             f.grid.Edit().SetText("color");
             f.grid.OnEditEscaped(':');
             f.grid.Edit().SetText("red");
             f.grid.OnEditEscaped(';');
         }},
        {"new comment with its text",
         [](GridFixture& f) {
             f.grid.NewComment(f.At({2}), 0);
             f.grid.Edit().SetText("hello");
             f.grid.EndEditItem(true);
         }},
        {"move a declaration down",
         [](GridFixture& f) {
             ASSERT_TRUE(f.grid.MoveRow(f.At({0, 0}), true));
         }},
        {"move a rule out of a block",
         [](GridFixture& f) {
             // b is the first row of the block, so moving it up takes it out of the block.
             ASSERT_TRUE(f.grid.MoveRow(f.At({2, 0}), false));
         }},
        {"two moves of one rule, into a block and up in it",
         [](GridFixture& f) {
             // c moves up into the '@media' block, where it sits after b at At({2, 1}) and then
             // moves up again; both moves must undo as one step.
             ASSERT_TRUE(f.grid.MoveRow(f.At({3}), false));
             ASSERT_TRUE(f.grid.MoveRow(f.At({2, 1}), false));
         }},
        {"move a rule to a place in another block",
         [](GridFixture& f) { f.grid.MoveRowTo(f.At({0}), f.At({2}), 1); }},
    };
    for (const Case& c : cases) {
        GridFixture f(sheet);
        const std::string text = f.Text();
        const std::string rows = f.Dump();
        // The untouched fixture must already match a fresh build, so any later mismatch comes from
        // the action.
        ASSERT_EQ(rows, RebuiltRows(f));
        c.action(f);
        const std::string done = f.Text();
        const std::string doneRows = f.Dump();
        EXPECT_NE(done, text) << c.name;
        EXPECT_EQ(doneRows, RebuiltRows(f)) << c.name;
        EXPECT_EQ(CheckGridInvariants(f.grid), "") << c.name;
        EXPECT_TRUE(f.grid.IsModified()) << c.name;
        for (int i = 0; i < c.steps; ++i)
            ASSERT_TRUE(f.grid.Undo()) << c.name;
        EXPECT_EQ(f.Text(), text) << c.name;
        EXPECT_EQ(f.Dump(), rows) << c.name;
        EXPECT_EQ(CheckGridInvariants(f.grid), "") << c.name;
        // Undoing back to the loaded state must clear the modified mark, since that is the place
        // the file was read at.
        EXPECT_FALSE(f.grid.IsModified()) << c.name;
        EXPECT_FALSE(f.grid.CanUndo()) << c.name;
        for (int i = 0; i < c.steps; ++i)
            ASSERT_TRUE(f.grid.Redo()) << c.name;
        EXPECT_EQ(f.Text(), done) << c.name;
        EXPECT_EQ(f.Dump(), doneRows) << c.name;
        EXPECT_EQ(CheckGridInvariants(f.grid), "") << c.name;
        EXPECT_TRUE(f.grid.IsModified()) << c.name;
        // The copies redo kept undo as the first run did.
        for (int i = 0; i < c.steps; ++i)
            ASSERT_TRUE(f.grid.Undo()) << c.name;
        EXPECT_EQ(f.Text(), text) << c.name;
    }
}

// A rule pasted and then renamed: undo takes back the name only.
TEST(GridHistory, AnEditOfAPastedRuleIsAStepOfItsOwn) {
    // The paste and the rename must stay two steps: the first undo takes back only the name.
    GridFixture f("a { top: 0 }");
    f.grid.SetCurSel(f.At({0}));
    f.clipboard.Put("x { top: 1; }");
    ASSERT_TRUE(f.grid.PasteCss());
    const std::string pasted = f.Text();
    // The pasted rule is placed before the selected rule a.
    ASSERT_EQ(f.Dump(), "R(x)[D(top|1) +P] R(a)[D(top|0) +P] +R");
    f.Type(f.At({0}), "y");
    ASSERT_TRUE(f.grid.Undo());
    EXPECT_EQ(f.Text(), pasted);
    ASSERT_TRUE(f.grid.Undo());
    // Undoing the paste must give the text a fixture freshly loaded from the original sheet has.
    EXPECT_EQ(f.Text(), GridFixture("a { top: 0 }").Text());
}

}  // namespace
