/*
 * Checks the string helpers case by case: ASCII-only case changes, trimming and splitting by a set
 * of characters, joining, replacing, conversion between byte and wide strings, URL encoding and
 * decoding, and gathering an element's text from a TinyXML tree. Most tests are tables whose input
 * is printed on failure to name the failing row.
 */
#include "core/base/StringHelpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

using namespace base;

TEST(StringHelpers, CaseChangesOnlyAsciiLetters) {
    // Bytes above 0x7F, whether part of a UTF-8 sequence or a lone byte, are left as they are.
    std::string s = "\xC3\x84" "B";
    EXPECT_EQ(ToLower(s), "\xC3\x84" "b");
    std::string u = "abc\xE9Z";
    EXPECT_EQ(ToUpper(u), "ABC\xE9Z");
}

TEST(StringHelpers, Trim) {
    // Each row gives the input, the set of characters to strip, and the results of the left, right
    // and two-sided trims; an empty set strips nothing.
    struct Case {
        std::string in, chars, left, right, both;
    } cases[] = {
        {"\t a b \r\n", kBlanks, "a b \r\n", "\t a b", "a b"},
        {"\va\v", kBlanks, "\va\v", "\va\v", "\va\v"},  // VT is not in the set
        {"", kBlanks, "", "", ""},
        {"   ", kBlanks, "", "", ""},
        {"xx", "", "xx", "xx", "xx"},
    };
    for (const auto& c : cases) {
        // Each trim gets its own copy, since the functions take a non-const string.
        std::string l = c.in, r = c.in, b = c.in;
        EXPECT_EQ(TrimLeft(l, c.chars), c.left) << c.in;
        EXPECT_EQ(TrimRight(r, c.chars), c.right) << c.in;
        EXPECT_EQ(Trim(b, c.chars), c.both) << c.in;
    }
}

TEST(StringHelpers, Split) {
    // max caps the number of parts: with 2 the second part keeps the rest, inner blanks included,
    // while -1 and 0 both mean no cap; empty pieces between separators are dropped.
    struct Case {
        std::string text, seps;
        int max;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b,", ",", -1, {"a", "b"}},
        {"a b  c", " ", 2, {"a", "b  c"}},
        {"", " ", -1, {}},
        {"  ", " ", -1, {}},
        {"a", "", -1, {"a"}},
        {",a,b", ",", 1, {"a,b"}},
        {"a;b,c", ",;", 0, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        EXPECT_EQ(Split(c.text, c.seps, c.max, parts), static_cast<int>(c.parts.size())) << c.text;
        EXPECT_EQ(parts, c.parts) << c.text;
    }
    // The result is the vector's size after appending, 1 + 2 = 3, not the count of new parts.
    std::vector<std::string> kept{"x"};
    EXPECT_EQ(Split("y z", " ", -1, kept), 3);  // appends without emptying
}

TEST(StringHelpers, JoinAndReplaceAll) {
    EXPECT_EQ(Join({}, "-"), "");
    EXPECT_EQ(Join({"a"}, "-"), "a");
    EXPECT_EQ(Join({"a", "", "b"}, "-"), "a--b");

    // Replacement does not rescan inserted text, so each of three a's becomes two, giving six; an
    // empty search string leaves the text unchanged.
    struct Case {
        std::string text, from, to, out;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"a/b/c", "/", "\\", "a\\b\\c"},
        {"a    b", "  ", " ", "a  b"},  // halves a run, no collapse
        {"abc", "", "x", "abc"},
        {"abc", "b", "b", "abc"},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(ReplaceAll(t, c.from, c.to), c.out);
    }
}

TEST(StringHelpers, WideConversionKeepsEveryByte) {
    EXPECT_EQ(AnsiToWide("caf\xC3\xA9"), L"caf\u00E9");
    // A character above U+FFFF comes back as a single four-byte UTF-8 sequence.
    EXPECT_EQ(WideToAnsi(L"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // Latin-1, broken and overlong sequences come back byte for byte.
    for (std::string raw : {std::string("caf\xE9"), std::string("\xC3"), std::string("\xC0\xAF"),
                            std::string("\xED\xA0\x80"), std::string("a\xFF\xFE" "b"), std::string("")}) {
        EXPECT_EQ(WideToAnsi(AnsiToWide(raw)), raw);
    }
    // Only "a" comes back, because the embedded zero ends the wide text.
    EXPECT_EQ(WideToAnsi(L"a\0b"), "a");
}

TEST(StringHelpers, UrlHelpers) {
    EXPECT_EQ(UrlEncode(""), "");
    // A blank becomes '+' and a reserved byte becomes %XX in upper-case hex, while '.' stays.
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlEncode("x/y.z"), "x%2Fy.z");
    EXPECT_EQ(UrlEncode("\xE9"), "%E9");
    // Only a complete %XX escape of either hex case is decoded and a bad one is kept; a trailing
    // "%" or "%4" loses its percent sign, and '+' stays '+'.
    struct Case {
        std::string in, out;
    } decode[] = {{"a%20b", "a b"}, {"a%zzb", "a%zzb"}, {"100%", "100"}, {"a+b", "a+b"},
                  {"%4a%4A", "JJ"}, {"%", ""},           {"%4", "4"}};
    for (const auto& c : decode) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    // Blanks are escaped only before the '?'; the query part is left alone.
    EXPECT_EQ(EscapeUrlPath("/a b/c d.css?x=1 2"), "/a%20b/c%20d.css?x=1 2");
    EXPECT_EQ(EscapeUrlPath("a b"), "a%20b");
}

TEST(StringHelpers, ElementText) {
    TiXmlDocument doc;
    doc.Parse("<r>one<child>inner</child>two<![CDATA[three]]></r>");
    ASSERT_FALSE(doc.Error());
    // Text and CDATA directly under the element are joined, text inside child elements is left
    // out, and a null element gives an empty string.
    EXPECT_EQ(GetElementText(doc.RootElement()), "onetwothree");
    EXPECT_EQ(GetElementText(nullptr), "");
}
