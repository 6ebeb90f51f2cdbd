// The undo history and its commands on their own, over a sheet whose pages are recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/views/GridTestSupport.h"
#include "views/model/GridHistory.h"

namespace {

using Row = CCSSGridCtrlPropertyBase;

// One declaration "top" in the rule "a", at path {0, 0}; Clear shows an empty sheet instead, so
// that the place every command names is gone. The pages hear every change as it is made.
struct SheetFixture {
    SheetFixture() {
        document.Parse(nullptr, "a { top: 1; }");
        Show(document);
    }
    void Show(CCSSParser& shown) {
        sheet.Bind(1, "main.css", &shown, nullptr);
        tree.ContinueBuild(SIZE_MAX);
        preview.calls.clear();
    }
    void Clear() {
        empty.Parse(nullptr, "");
        Show(empty);
    }
    css_node_tag* Declaration() const { return tree.AtPath({0, 0})->GetCssNode(); }

    gridtest::FakeHost host;
    gridtest::RecordingPreview preview;
    gridtest::FakeClock clock;
    CCSSParser document;
    CCSSParser empty;
    GridRowTree tree;
    GridEditSession edit{clock, [] {}};
    GridSheet sheet{tree, edit, host, &preview};
};

const std::vector<int> kTop = {0, 0};

std::unique_ptr<GridCommand> Enable(bool before) {
    return std::make_unique<GridEnableCommand>(kTop, before);
}

TEST(GridCommand, EachCommandUndoesAndRedoesItsOwnChange) {
    const std::string shown = "preview top:1;";
    const std::string off = "preview /* [disabled] top:1; */";
    const std::vector<std::string> put = {shown};
    // The declaration leaves the pages, then its rule is shown as it now stands.
    const std::vector<std::string> taken = {"remove top:1;", "preview a{}"};
    const std::vector<std::string> copyTaken = {"remove top:1;", "preview a{top:1;}"};
    struct Case {
        const char* command;
        std::unique_ptr<GridCommand> (*make)(SheetFixture&);
        std::vector<std::string> undo, redo;
    } cases[] = {
        {"enable", [](SheetFixture&) { return Enable(false); }, {off}, {shown}},
        {"disable", [](SheetFixture&) { return Enable(true); }, {shown}, {off}},
        {"delete",
         [](SheetFixture& f) -> std::unique_ptr<GridCommand> {
             auto command = std::make_unique<GridDeleteCommand>(kTop);
             EXPECT_TRUE(command->Do(f.sheet));
             return command;
         },
         put, taken},
        {"insert",
         [](SheetFixture& f) -> std::unique_ptr<GridCommand> {
             std::vector<GridNodeSnapshot> nodes;
             nodes.push_back(SnapshotGridNode(f.Declaration()));
             auto command = std::make_unique<GridInsertCommand>(kTop, std::move(nodes), true);
             EXPECT_TRUE(command->Do(f.sheet));
             return command;
         },
         copyTaken, put},
        {"edit",
         [](SheetFixture& f) -> std::unique_ptr<GridCommand> {
             // An edit that ended with the text it began with writes nothing.
             auto command = std::make_unique<GridEditNodeCommand>(kTop, kTop, GridTextEdit{});
             EXPECT_TRUE(command->Do(f.sheet));
             return command;
         },
         {shown, copyTaken[0], copyTaken[1]},
         {shown, copyTaken[0], copyTaken[1]}},
        {"move",
         [](SheetFixture&) -> std::unique_ptr<GridCommand> {
             return std::make_unique<GridMoveCommand>(kTop, kTop);
         },
         put, put},
    };
    for (const Case& c : cases) {
        SheetFixture f;
        std::unique_ptr<GridCommand> command = c.make(f);
        f.preview.calls.clear();
        EXPECT_TRUE(command->Undo(f.sheet)) << c.command;
        EXPECT_EQ(f.preview.calls, c.undo) << c.command;
        f.preview.calls.clear();
        EXPECT_TRUE(command->Redo(f.sheet)) << c.command;
        EXPECT_EQ(f.preview.calls, c.redo) << c.command;
        // With its row and place gone a command changes nothing.
        f.Clear();
        EXPECT_FALSE(command->Undo(f.sheet)) << c.command;
        EXPECT_TRUE(f.preview.calls.empty()) << c.command;
        EXPECT_EQ(gridtest::Written(f.empty), "") << c.command;
    }
}

TEST(GridCommand, HistoryStepsByGroupAndKnowsTheSavedPlace) {
    SheetFixture f;
    const std::string enable = "preview top:1;";
    const std::string disable = "preview /* [disabled] top:1; */";
    GridHistory history;
    history.BeginGroup();
    history.Push(Enable(true));   // disables
    history.Push(Enable(false));  // enables
    history.EndGroup();
    history.MarkSaved();
    history.Push(Enable(true));
    EXPECT_FALSE(history.IsAtSaved());

    ASSERT_TRUE(history.Undo(f.sheet));
    EXPECT_EQ(f.preview.calls, (std::vector<std::string>{enable}));
    EXPECT_TRUE(history.IsAtSaved());
    f.preview.calls.clear();
    ASSERT_TRUE(history.Undo(f.sheet));
    EXPECT_EQ(f.preview.calls, (std::vector<std::string>{disable, enable}));
    EXPECT_FALSE(history.CanUndo());
    f.preview.calls.clear();
    ASSERT_TRUE(history.Redo(f.sheet));
    EXPECT_EQ(f.preview.calls, (std::vector<std::string>{disable, enable}));
    EXPECT_TRUE(history.CanRedo());

    // A new change drops what was undone, and the saved place with it when it lay there.
    history.Undo(f.sheet);
    history.Push(Enable(true));
    EXPECT_FALSE(history.CanRedo());
    history.Undo(f.sheet);
    EXPECT_FALSE(history.IsAtSaved());
}

TEST(GridCommand, HistoryKeepsChunksOfCommandsInOrder) {
    SheetFixture f;
    GridHistory history;
    const size_t count = GridHistory::kChunkSize * 2 + 3;
    for (size_t i = 0; i < count; ++i)
        history.Push(Enable(i % 2 == 0));
    size_t undone = 0;
    while (history.Undo(f.sheet))
        ++undone;
    EXPECT_EQ(undone, count);
    ASSERT_EQ(f.preview.calls.size(), count);
    // Undone last first: the last command disabled (i even enables back).
    EXPECT_EQ(f.preview.calls.front(),
              (count - 1) % 2 == 0 ? "preview top:1;" : "preview /* [disabled] top:1; */");
    size_t redone = 0;
    while (history.Redo(f.sheet))
        ++redone;
    EXPECT_EQ(redone, count);
}

}  // namespace
