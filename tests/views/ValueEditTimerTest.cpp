#include <gtest/gtest.h>

#include "tests/views/ValueEditFakes.h"
#include "views/model/OneShotTimer.h"

namespace {

using viewtest::Editor;
using viewtest::FakeClock;

TEST(OneShotTimer, RestartMovesTheDeadlineAndFiresOnce) {
    FakeClock clock;
    int fired = 0;
    std::vector<long> armed;
    views::COneShotTimer timer(clock, std::chrono::milliseconds(250), [&] { ++fired; });
    timer.SetOnArmed([&](std::chrono::milliseconds delay) { armed.push_back(delay.count()); });
    EXPECT_FALSE(timer.Poll());
    timer.Restart();
    clock.Advance(200);
    EXPECT_FALSE(timer.Poll());
    EXPECT_EQ(timer.Remaining().count(), 50);
    timer.Restart();
    clock.Advance(200);
    EXPECT_FALSE(timer.Poll());
    clock.Advance(50);
    EXPECT_TRUE(timer.Poll());
    EXPECT_FALSE(timer.Poll());
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_EQ(armed, (std::vector<long>{250, 250}));

    timer.Restart();
    timer.Stop();
    clock.Advance(1000);
    EXPECT_FALSE(timer.Poll());
    EXPECT_EQ(fired, 1);
}

TEST(EscapeEdit, EscapeCharactersGoToTheGridAndAreNotInserted) {
    viewtest::FakeHost host;
    FakeClock clock;
    views::CCSSEscapeEditModel edit(host, clock, {'\t', ';', 0x20AC});
    EXPECT_TRUE(edit.OnChar('\t'));
    EXPECT_FALSE(edit.OnChar('a'));
    EXPECT_TRUE(edit.OnChar(0x20AC));
    EXPECT_EQ(host.escaped, (std::vector<uint32_t>{'\t', 0x20AC}));
}

TEST(EscapeEdit, ContinuousTypingPreviewsOnce250msAfterTheLastChange) {
    viewtest::FakeHost host;
    FakeClock clock;
    views::CCSSEscapeEditModel edit(host, clock, {});
    for (int i = 0; i < 5; ++i) {
        edit.OnTextUpdate();
        clock.Advance(100);
        edit.PreviewTimer().Poll();
    }
    EXPECT_EQ(host.previews, 0);
    clock.Advance(150);
    edit.PreviewTimer().Poll();
    clock.Advance(1000);
    edit.PreviewTimer().Poll();
    EXPECT_EQ(host.previews, 1);
}

TEST(ValueEdit, PreviewAndCompletionTimersFollowTheirOwnEvents) {
    Editor e("color", views::CCSSGridCtrlPropertyValueEditModel::kEditName);
    e.model.ShowCompletionList();
    std::vector<std::string> names;
    viewtest::Catalogue()->ListCssPropertyNames(names);
    e.model.CompletionList()->AddNames(names);
    e.model.RefilterCompletionList();
    const size_t all = e.model.CompletionList()->Entries().size();

    // The text changes and its characters arrive; the list refilters 250 ms after the last one.
    e.window.text = "colo";
    e.window.caret = 4;
    e.model.OnTextUpdate();
    e.model.UpdateParse();
    e.model.OnChar('o');
    e.clock.Advance(249);
    EXPECT_FALSE(e.model.CompletionTimer().Poll());
    EXPECT_EQ(e.model.CompletionList()->Entries().size(), all);
    e.clock.Advance(1);
    EXPECT_TRUE(e.model.CompletionTimer().Poll());
    EXPECT_LT(e.model.CompletionList()->Entries().size(), all);
    EXPECT_EQ(e.model.CompletionList()->SelectedText(), "color");
    // The preview timer was started by the text change alone.
    EXPECT_TRUE(e.model.PreviewTimer().Poll());
    EXPECT_EQ(e.host.previews, 1);
}

}  // namespace
