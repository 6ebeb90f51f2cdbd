/*
 * Tests CssString, which keeps up to 15 characters in place and longer text elsewhere, and
 * CssStringList, across lengths on both sides of that limit. Each check builds the same text in a
 * std::string and requires every accessor of the CssString to agree with it, through copies,
 * moves, assignments, assignment from its own text and list edits. The list is compared item by
 * item with a std::vector, and a list holding one item must take no more than 16 bytes.
 * CountCssMarks is checked against a count taken by hand.
 */
#include "css/CssString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Lengths on both sides of the 15 characters held in place.
const size_t kLengths[] = {0, 1, 14, 15, 16, 17, 40, 1000};

// Fills length characters counting up from first and wrapping every 26, so Text(3) is "abc" and
// Text(28) ends in "ab" again; different first letters give target and source different contents.
std::string Text(size_t length, char first = 'a') {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>(first + i % 26);
    return text;
}

// Reads the text back five ways, and c_str()[size()] must be '\0' whichever form holds the text.
void ExpectHolds(const CssString& s, const std::string& expected) {
    EXPECT_EQ(s.size(), expected.size());
    EXPECT_EQ(s.empty(), expected.empty());
    EXPECT_EQ(s.c_str()[s.size()], '\0');
    EXPECT_EQ(std::string(s.c_str()), expected);
    EXPECT_EQ(s.str(), expected);
    EXPECT_EQ(std::string(s.begin(), s.end()), expected);
}

}  // namespace

TEST(CssString, HoldsEveryLengthThroughCopiesMovesAndAssignments) {
    for (size_t length : kLengths) {
        SCOPED_TRACE(length);
        const std::string text = Text(length);
        CssString s(text);
        ExpectHolds(s, text);
        CssString copy(s);
        ExpectHolds(copy, text);
        CssString moved(std::move(copy));
        ExpectHolds(moved, text);
        ExpectHolds(copy, "");  // NOLINT(bugprone-use-after-move): a moved-from string is empty
        for (size_t other : kLengths) {
            SCOPED_TRACE(other);
            // Starting target at every other length makes each assignment meet every pair of
            // sizes, such as 14 characters replaced by 16, which no longer fit in place.
            CssString target(Text(other, 'A'));
            target = s;
            ExpectHolds(target, text);
            target = Text(other, 'A');
            ExpectHolds(target, Text(other, 'A'));
            CssString source(text);
            target = std::move(source);
            ExpectHolds(target, text);
            // clear must leave an empty, terminated string whichever form the text was in.
            target.clear();
            ExpectHolds(target, "");
        }
    }
}

TEST(CssString, TakesAPartOfItself) {
    // Assigning a string a piece of its own text, in place and on the heap, either way.
    const struct {
        size_t length, pos, count;
    } cases[] = {{40, 3, 20}, {40, 3, 10}, {12, 2, 5}, {40, 0, 40}, {15, 0, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text = Text(c.length);
        CssString s(text);
        // The source pointer lies inside s itself: {40, 3, 10} shrinks heap text into place, {12,
        // 2, 5} stays in place, and {40, 0, 40} and {15, 0, 15} copy the whole text over itself.
        s.assign(s.data() + c.pos, c.count);
        ExpectHolds(s, text.substr(c.pos, c.count));
        CssString same(text);
        same = same;
        ExpectHolds(same, text);
    }
    const std::string text = "  color  ";
    ExpectHolds(CssString(text, 2, 5), "color");
    // npos takes the rest of the text from pos, while pos 10 lies past the 9 characters of "
    // color  ", so the next line throws.
    ExpectHolds(CssString(text, 2, std::string::npos), "color  ");
    EXPECT_THROW(CssString(text, 10, 1), std::out_of_range);
}

TEST(CssString, ComparesAndJoinsWithStandardStrings) {
    const CssString a("background-color");
    const std::string b = "background-color";
    EXPECT_TRUE(a == b && b == a && a == "background-color" && "background-color" == a);
    EXPECT_TRUE(a == std::string_view(b) && a == CssString(b));
    EXPECT_TRUE(a != "color" && "color" != a && a != std::string("color"));
    EXPECT_TRUE(CssString("a") < CssString("b") && CssString("a") < std::string("b") && "a" < CssString("b"));
    EXPECT_EQ("x:" + a, "x:background-color");
    EXPECT_EQ(a + ";", "background-color;");
    EXPECT_EQ(std::string("[") + a + ']', "[background-color]");
    const std::string converted = a;
    const std::string_view viewed = a;
    EXPECT_EQ(converted, viewed);
    std::string appended = "a ";
    appended += a;
    EXPECT_EQ(appended, "a background-color");
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), b);
    EXPECT_EQ(a.find("color"), 11u);
    EXPECT_EQ(a.compare(0, 10, "background"), 0);
    EXPECT_EQ(a.substr(11), "color");
    EXPECT_EQ(a[0], 'b');
    EXPECT_EQ(a.back(), 'r');
}

TEST(CssStringList, GrowsInsertsErasesAndConverts) {
    CssStringList list;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 100; ++i) {
        // Lengths 0 to 29 put items both in place and on the heap, with first letters varying so
        // that neighbours differ.
        const std::string item = Text(i % 30, static_cast<char>('a' + i % 20));
        list.push_back(item);
        expected.push_back(item);
    }
    EXPECT_EQ(list, expected);
    list.insert(list.begin(), "first");
    expected.insert(expected.begin(), "first");
    list.insert(list.begin() + 50, Text(20));
    expected.insert(expected.begin() + 50, Text(20));
    list.insert(list.end(), "last");
    expected.insert(expected.end(), "last");
    EXPECT_EQ(list, expected);
    list.erase(list.begin() + 10, list.begin() + 40);
    expected.erase(expected.begin() + 10, expected.begin() + 40);
    list.erase(list.begin());
    expected.erase(expected.begin());
    EXPECT_EQ(list, expected);
    list.shrink_to_fit();
    EXPECT_EQ(list.capacity(), list.size());
    EXPECT_EQ(list.ToVector(), expected);

    CssStringList copy = list;
    EXPECT_EQ(copy, list);
    copy.push_back(copy.front());  // an item of the list itself
    // The copy of front, pushed while the list grows, must still equal the first item.
    EXPECT_EQ(copy.back(), list.front());
    EXPECT_NE(copy, list);
    copy = std::move(list);
    EXPECT_EQ(copy, expected);
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW(copy.at(copy.size()), std::out_of_range);

    copy = {"a", "b c"};
    EXPECT_EQ(copy, (std::vector<std::string>{"a", "b c"}));
    copy = std::vector<std::string>{"x"};
    const std::vector<std::string> back = copy;
    EXPECT_EQ(back, std::vector<std::string>{"x"});
    copy.clear();
    EXPECT_TRUE(copy.empty());
    copy.shrink_to_fit();
    EXPECT_EQ(copy.capacity(), 0u);
}

TEST(CssStringList, ALoneItemLiesInTheHeadAndLeavesItAsTheListGrowsOrEmpties) {
    // Items of every form: in place up to 15 characters (15 leaves a zero tag), on the heap, and
    // borrowed from room that outlives the list.
    const std::string borrowed = Text(40, 'k');
    // Length 40 marks the borrowed item rather than a built one; the other lengths cover an empty
    // item, a short one, the longest in-place item and heap items.
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(100), size_t(40)}) {
        SCOPED_TRACE(length);
        CssStringList list;
        if (length == 40)
            list.emplace_back().Borrow(borrowed.c_str(), borrowed.size());
        else
            list.push_back(Text(length));
        const std::string item = length == 40 ? borrowed : Text(length);
        ASSERT_EQ(list.size(), 1u);
        // A single item reports capacity 1, as the list keeps it in its head rather than in
        // separate storage.
        EXPECT_EQ(list.capacity(), 1u);
        EXPECT_EQ(list.front(), item);
        EXPECT_EQ(list.at(0), item);
        EXPECT_THROW(list.at(1), std::out_of_range);

        CssStringList copy = list;
        CssStringList moved = std::move(list);
        EXPECT_EQ(moved, std::vector<std::string>{item});
        EXPECT_TRUE(list.empty());       // NOLINT(bugprone-use-after-move)
        moved.push_back(moved.front());  // the lone item, copied as the list leaves its head
        moved.insert(moved.begin(), "first");
        EXPECT_EQ(moved, (std::vector<std::string>{"first", item, item}));
        moved.erase(moved.begin(), moved.begin() + 2);
        moved.shrink_to_fit();  // back into the head
        EXPECT_EQ(moved, std::vector<std::string>{item});
        EXPECT_EQ(moved.capacity(), 1u);
        moved.erase(moved.begin());
        EXPECT_TRUE(moved.empty());
        moved.insert(moved.begin(), "again");
        EXPECT_EQ(moved, std::vector<std::string>{"again"});
        // The copy taken before the move keeps its item through every edit made to moved.
        EXPECT_EQ(copy, std::vector<std::string>{item});
        copy.clear();
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(copy.capacity(), 0u);
    }
    static_assert(sizeof(CssStringList) == 16, "a lone item takes no more room than the head");
}

TEST(CssString, CountsMarksAcrossEveryBlockOfSixteen) {
    // Lengths around a block of sixteen and around the 255 blocks a count is gathered over.
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(4079),
                          size_t(4080), size_t(4081), size_t(20000)}) {
        std::string text(length, 'a');
        size_t expected = 0;
        for (size_t i = 0; i < length; ++i) {
            // Marks go where i is a multiple of 3 or 7 (0, 3, 6, 7, 9, ...), with ';' at odd and
            // '}' at even positions, so the blocks hold both kinds.
            if (i % 3 == 0 || i % 7 == 0) {
                text[i] = i % 2 ? ';' : '}';
                ++expected;
            }
        }
        EXPECT_EQ((CountCssMarks<';', '}', '/'>(text)), expected) << length;
        // A text made only of '/' must count every character, including those past 4080 = 255 ×
        // 16.
        EXPECT_EQ((CountCssMarks<';', '}', '/'>(std::string(length, '/'))), length);
    }
}
