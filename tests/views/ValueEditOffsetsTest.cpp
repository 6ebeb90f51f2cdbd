/*
 * Checks ByteToCharOffset and CharToByteOffset on UTF-8 text with characters of 1 to 4 bytes and a
 * stray byte. Exact boundaries convert both ways, and offsets inside a sequence or past the end
 * are clamped.
 */
#include <gtest/gtest.h>

#include "views/model/TextOffsets.h"

namespace {

// "é" is 2 bytes, "€" 3, "😀" 4; a stray byte counts as one character.
const std::string kText =
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF"
    "b";

TEST(TextOffsets, BytesAndCharactersConvertBothWays) {
    struct Case {
        size_t bytes;
        size_t chars;
    } const cases[] = {{0, 0}, {1, 1}, {3, 2}, {6, 3}, {10, 4}, {11, 5}, {12, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(ByteToCharOffset(kText, c.bytes), c.chars) << c.bytes;
        EXPECT_EQ(CharToByteOffset(kText, c.chars), c.bytes) << c.chars;
    }
}

TEST(TextOffsets, OffsetsInsideSequencesAndPastTheEndAreClamped) {
    EXPECT_EQ(ByteToCharOffset(kText, 2), 1u);  // inside "é"
    EXPECT_EQ(ByteToCharOffset(kText, 8), 3u);  // inside "😀"
    EXPECT_EQ(ByteToCharOffset(kText, 99), 6u);
    EXPECT_EQ(CharToByteOffset(kText, 99), kText.size());
    EXPECT_EQ(CharToByteOffset("", 3), 0u);
}

}  // namespace
