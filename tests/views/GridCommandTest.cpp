// The undo history and its commands on their own, over a target that records what it is asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "views/model/GridHistory.h"

namespace {

using Row = CCSSGridCtrlPropertyBase;

// One declaration row at path {0}, and its place, there or gone; every change is written down
// as it is asked for.
class RecordingTarget : public GridCommandTarget {
public:
    RecordingTarget() : row(&declaration) {}
    Row* RowAt(const std::vector<int>& path) const override {
        return present && path == std::vector<int>{0} ? const_cast<CCSSGridCtrlPropertyValue*>(&row)
                                                      : nullptr;
    }
    std::vector<int> PathOf(const Row*) const override { return {0}; }
    bool PutNodes(const std::vector<int>&, std::vector<GridNodeSnapshot> nodes, bool,
                  std::vector<Row*>*) override {
        if (!present)
            return false;
        for (const GridNodeSnapshot& node : nodes)
            calls.push_back("put " + std::string(static_cast<const css_attribute_tag*>(node.get())->name));
        return true;
    }
    bool PutNewRow(const std::vector<int>&, std::unique_ptr<Row>) override { return false; }
    void RemoveRow(Row*, bool) override { calls.push_back("remove"); }
    bool MoveRowByPath(Row*, const std::vector<int>&, const std::vector<int>&) override {
        calls.push_back("move");
        return true;
    }
    void FitSubRows(Row*) override {}
    const CssColorList* Colours() const override { return nullptr; }
    void PreviewNode(const css_node_tag*) override {}
    void PreviewTree(const css_node_tag* node) override {
        calls.push_back(node->enabled ? "enable" : "disable");
    }
    void WithdrawTree(css_node_tag*) override {}
    void MarkModified(Row*) override {}
    void Select(Row*) override {}
    void Show(Row*) override {}
    void Reveal(Row*) override {}

    css_attribute_tag declaration;
    CCSSGridCtrlPropertyValue row;
    bool present = true;
    std::vector<std::string> calls;
};

std::unique_ptr<GridCommand> Enable(bool before) {
    return std::make_unique<GridEnableCommand>(std::vector<int>{0}, before);
}

TEST(GridCommand, EachCommandUndoesAndRedoesItsOwnChange) {
    RecordingTarget target;
    target.declaration.name = "top";
    struct Case {
        const char* command;
        std::unique_ptr<GridCommand> (*make)(RecordingTarget&);
        std::vector<std::string> undo, redo;
    } cases[] = {
        {"enable", [](RecordingTarget&) { return Enable(false); }, {"disable"}, {"enable"}},
        {"disable", [](RecordingTarget&) { return Enable(true); }, {"enable"}, {"disable"}},
        {"delete",
         [](RecordingTarget& t) -> std::unique_ptr<GridCommand> {
             auto command = std::make_unique<GridDeleteCommand>(std::vector<int>{0});
             EXPECT_TRUE(command->Do(t));
             return command;
         },
         {"put top"},
         {"remove"}},
        {"insert",
         [](RecordingTarget& t) -> std::unique_ptr<GridCommand> {
             std::vector<GridNodeSnapshot> nodes;
             nodes.push_back(SnapshotGridNode(&t.declaration));
             auto command = std::make_unique<GridInsertCommand>(std::vector<int>{0}, std::move(nodes), true);
             EXPECT_TRUE(command->Do(t));
             return command;
         },
         {"remove"},
         {"put top"}},
        {"edit",
         [](RecordingTarget& t) -> std::unique_ptr<GridCommand> {
             // An edit that ended with the text it began with writes nothing.
             auto command = std::make_unique<GridEditNodeCommand>(std::vector<int>{0}, std::vector<int>{0},
                                                                  GridTextEdit{});
             EXPECT_TRUE(command->Do(t));
             return command;
         },
         {"put top", "remove"},
         {"put top", "remove"}},
        {"move",
         [](RecordingTarget&) -> std::unique_ptr<GridCommand> {
             return std::make_unique<GridMoveCommand>(std::vector<int>{0}, std::vector<int>{0});
         },
         {"move"},
         {"move"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GridCommand> command = c.make(target);
        target.calls.clear();
        EXPECT_TRUE(command->Undo(target)) << c.command;
        EXPECT_EQ(target.calls, c.undo) << c.command;
        target.calls.clear();
        EXPECT_TRUE(command->Redo(target)) << c.command;
        EXPECT_EQ(target.calls, c.redo) << c.command;
        // With its row and place gone a command changes nothing.
        target.present = false;
        target.calls.clear();
        EXPECT_FALSE(command->Undo(target)) << c.command;
        EXPECT_TRUE(target.calls.empty()) << c.command;
        target.present = true;
    }
}

TEST(GridCommand, HistoryStepsByGroupAndKnowsTheSavedPlace) {
    RecordingTarget target;
    GridHistory history;
    history.BeginGroup();
    history.Push(Enable(true));   // disables
    history.Push(Enable(false));  // enables
    history.EndGroup();
    history.MarkSaved();
    history.Push(Enable(true));
    EXPECT_FALSE(history.IsAtSaved());

    ASSERT_TRUE(history.Undo(target));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enable"}));
    EXPECT_TRUE(history.IsAtSaved());
    target.calls.clear();
    ASSERT_TRUE(history.Undo(target));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"disable", "enable"}));
    EXPECT_FALSE(history.CanUndo());
    target.calls.clear();
    ASSERT_TRUE(history.Redo(target));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"disable", "enable"}));
    EXPECT_TRUE(history.CanRedo());

    // A new change drops what was undone, and the saved place with it when it lay there.
    history.Undo(target);
    history.Push(Enable(true));
    EXPECT_FALSE(history.CanRedo());
    history.Undo(target);
    EXPECT_FALSE(history.IsAtSaved());
}

TEST(GridCommand, HistoryKeepsChunksOfCommandsInOrder) {
    RecordingTarget target;
    GridHistory history;
    const size_t count = GridHistory::kChunkSize * 2 + 3;
    for (size_t i = 0; i < count; ++i)
        history.Push(Enable(i % 2 == 0));
    size_t undone = 0;
    while (history.Undo(target))
        ++undone;
    EXPECT_EQ(undone, count);
    ASSERT_EQ(target.calls.size(), count);
    // Undone last first: the last command disabled (i even enables back).
    EXPECT_EQ(target.calls.front(), (count - 1) % 2 == 0 ? "enable" : "disable");
    size_t redone = 0;
    while (history.Redo(target))
        ++redone;
    EXPECT_EQ(redone, count);
}

}  // namespace
