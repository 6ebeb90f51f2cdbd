/*
 * Tests view-model timing and key handling with a fake clock. COneShotTimer fires once at its
 * deadline; Restart moves the deadline and Stop cancels it. CCSSEscapeEditModel hands its escape
 * characters to the host. The value editor sends its text to the host at once and refilters its
 * completion list 250 ms after the last character.
 */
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
    COneShotTimer timer(clock, std::chrono::milliseconds(250), [&] { ++fired; });
    timer.SetOnArmed([&](std::chrono::milliseconds delay) { armed.push_back(delay.count()); });
    EXPECT_FALSE(timer.Poll());
    timer.Restart();
    clock.Advance(200);
    EXPECT_FALSE(timer.Poll());
    // Restart at 0 set the deadline to 250, so at 200 there are 50 left. Restart at 200 moves the
    // deadline to 450, so 400 is early and 450 fires.
    EXPECT_EQ(timer.Remaining().count(), 50);
    timer.Restart();
    clock.Advance(200);
    EXPECT_FALSE(timer.Poll());
    clock.Advance(50);
    EXPECT_TRUE(timer.Poll());
    EXPECT_FALSE(timer.Poll());
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.IsArmed());
    // Each of the two Restarts reported the full 250 ms delay.
    EXPECT_EQ(armed, (std::vector<long>{250, 250}));

    timer.Restart();
    timer.Stop();
    clock.Advance(1000);
    EXPECT_FALSE(timer.Poll());
    EXPECT_EQ(fired, 1);
}

TEST(EscapeEdit, EscapeCharactersGoToTheGridAndAreNotInserted) {
    viewtest::FakeHost host;
    CCSSEscapeEditModel edit(host, {'\t', ';', 0x20AC});
    EXPECT_TRUE(edit.OnChar('\t'));
    // A character not given at construction is not handled.
    EXPECT_FALSE(edit.OnChar('a'));
    EXPECT_TRUE(edit.OnChar(0x20AC));
    EXPECT_EQ(host.escaped, (std::vector<uint32_t>{'\t', 0x20AC}));
}

TEST(ValueEdit, TheTextGoesToTheGridAtOnceAndTheCompletionListFollowsTheTypedCharacters) {
    Editor e("color", CCSSGridCtrlPropertyValueEditModel::kEditName);
    e.model.ShowCompletionList();
    std::vector<std::string> names;
    viewtest::Catalogue()->ListCssPropertyNames(names);
    e.model.CompletionList()->AddNames(names);
    e.model.RefilterCompletionList();
    const size_t all = e.model.CompletionList()->Entries().size();

    // The text changes and its characters arrive; the list refilters 250 ms after the last one.
    e.window.text = "colo";
    e.window.caret = 4;
    e.model.OnTextUpdate(e.window.text);
    e.model.UpdateParse();
    e.model.OnChar('o');
    e.clock.Advance(249);
    // At 249 ms after the character, the timer has not fired and the list still holds every name.
    EXPECT_FALSE(e.model.CompletionTimer().Poll());
    EXPECT_EQ(e.model.CompletionList()->Entries().size(), all);
    e.clock.Advance(1);
    EXPECT_TRUE(e.model.CompletionTimer().Poll());
    EXPECT_LT(e.model.CompletionList()->Entries().size(), all);
    EXPECT_EQ(e.model.CompletionList()->SelectedText(), "color");
    // The grid heard the text when it changed, and previews it on its own delay.
    EXPECT_EQ(e.host.texts, (std::vector<std::string>{"colo"}));
}

}  // namespace
