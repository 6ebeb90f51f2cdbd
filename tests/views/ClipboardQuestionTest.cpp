// The Editor page's question to the clipboard: at most once an interval, answered or not.
#include "views/model/ClipboardQuestion.h"

#include <gtest/gtest.h>

#include "tests/views/FakeClock.h"

namespace {

TEST(ClipboardQuestion, AsksAtMostOnceAnIntervalAnsweredOrNot) {
    viewtest::FakeClock clock;
    CClipboardQuestion question(clock);
    int asked = 0;
    const auto ask = [&] { ++asked; };
    // step: milliseconds on, answer given before the update (-1 none), questions asked so far,
    // text as the update reads it
    const struct {
        int advance, answer, asked;
        bool text;
    } steps[] = {
        {0, -1, 1, false},   // the first update asks
        {10, 1, 1, true},    // the answer is read; its arrival asks nothing
        {989, -1, 1, true},  // still within the interval
        {1, -1, 2, true},    // the interval has passed
        {500, -1, 2, true},  // unanswered, within the interval
        {500, -1, 3, true},  // unanswered: asked again
        {5, 0, 3, false},    // the late answer counts
    };
    for (const auto& step : steps) {
        clock.Advance(step.advance);
        if (step.answer >= 0)
            question.Answered(step.answer == 1);
        EXPECT_EQ(question.HasText(ask), step.text) << "after " << step.advance << " ms";
        EXPECT_EQ(asked, step.asked) << "after " << step.advance << " ms";
    }
}

}  // namespace
