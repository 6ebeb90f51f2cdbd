#include "core/comm/DataBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comm::CDataBuffer;

TEST(DataBuffer, GrowsInWholeStepsAndKeepsBytes) {
    struct Case {
        std::vector<unsigned> appends;
        uint32_t capacity;
    };
    const Case cases[] = {{{1}, 1024}, {{3000}, 3072}, {{1024}, 1024}, {{1024, 1}, 2048}, {{10, 2000}, 2048}};
    for (const Case& c : cases) {
        CDataBuffer buffer;
        std::string expected;
        for (unsigned n : c.appends) {
            const std::string part(n, static_cast<char>('a' + expected.size() % 26));
            buffer.Append(part.data(), n);
            expected += part;
        }
        EXPECT_EQ(buffer.capacity, c.capacity);
        ASSERT_EQ(buffer.length, expected.size());
        EXPECT_EQ(std::string(buffer.data, buffer.length), expected);
    }
}

TEST(DataBuffer, AppendsBytesNumbersAndTexts) {
    CDataBuffer buffer;
    EXPECT_EQ(buffer.data, nullptr);
    buffer.AppendString("");
    buffer.Append("x", 0);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);

    buffer.AppendUInt16(1000);
    buffer.AppendByte(0x81);
    buffer.AppendString("GET");
    buffer.AppendFormat(" %d-%s", 42, "x");
    const std::string expected("\x03\xE8\x81GET 42-x", 11);
    EXPECT_EQ(std::string(buffer.data, buffer.length), expected);

    buffer.Free();
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.capacity, 0u);
}

TEST(DataBuffer, FormatLongerThanScratchIsWhole) {
    const std::string big(5000, 'z');
    CDataBuffer buffer;
    buffer.AppendFormat("[%s]%d|%d|%d|%d|%d|%d|%d|%d", big.c_str(), 1, 22, 333, 4444, 55555, 666666, 7777777,
                        88888888);
    const std::string expected = "[" + big + "]1|22|333|4444|55555|666666|7777777|88888888";
    EXPECT_EQ(std::string(buffer.data, buffer.length), expected);
}

TEST(DataBuffer, MoveHandsTheBlockOver) {
    CDataBuffer a;
    a.AppendString("abc");
    CDataBuffer b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(std::string(b.data, b.length), "abc");
    CDataBuffer c;
    c.AppendString("zz");
    c = std::move(b);
    EXPECT_EQ(std::string(c.data, c.length), "abc");
}
