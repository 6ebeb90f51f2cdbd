#include <gtest/gtest.h>

#include <string>

#include "core/comm/Base64.h"
#include "core/comm/DataReader.h"
#include "core/comm/HttpLine.h"
#include "core/comm/Sha1.h"
#include "core/comm/WebSocketServer.h"

using namespace comm;

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string B64(const std::string& bytes) {
    std::string out = "stale";
    const int n = Base64Encode(out, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

}  // namespace

TEST(Encoding, Sha1KnownVectors) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string(64, 'b'), "9d682ff9a7018603023176b8c12926c6a15510ee"},
        {std::string(55, 'c'), "a6e1d184176a993dc24a369aab85cf9e3f98e3c0"},
        {std::string(56, 'c'), "ee59278c72f2b1f1c6be889b06f4c47d7a220b3d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Sha1(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(Encoding, Base64KnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B64(c.first), c.second);
}

TEST(Encoding, HandshakeAcceptOfTheSampleKey) {
    EXPECT_EQ(B64(Sha1("dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11")),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Encoding, HttpLines) {
    const char raw[] = "GET /x HTTP/1.1\r\nHost:  a  \r\nbro\rken\n\tpadded\t\nnul\0after\nlast";
    const std::string text(raw, sizeof(raw) - 1);
    CDataReader reader(text.data(), static_cast<unsigned>(text.size()));
    for (const char* expected : {"GET /x HTTP/1.1", "Host:  a", "broken", "padded", "nul", "after"})
        EXPECT_EQ(ReadHttpLine(reader), expected);
    // The memory reader's end is an over-read, not a missing byte.
    EXPECT_THROW(ReadHttpLine(reader), std::runtime_error);

    const std::string longLine(kMaxHttpLine + 1, 'h');
    CDataReader tooLong(longLine.data(), static_cast<unsigned>(longLine.size()));
    EXPECT_THROW(ReadHttpLine(tooLong), std::length_error);
}

TEST(Encoding, OutgoingTextIsAlwaysUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x8E\x89",
         "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x8E\x89"},                    // valid stays
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                                // été
        {"\x80 \x9F \x81", "\xE2\x82\xAC \xC5\xB8 \xC2\x81"},              // € Ÿ U+0081
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                  // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                  // surrogate
        {"ok\xE2\x82", "ok\xC3\xA2\xE2\x80\x9A"},                          // cut short
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},  // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWebSocketServer::ToUtf8Text(c.first), c.second) << c.first;
}

TEST(Encoding, FrameLengthForms) {
    const struct {
        unsigned length;
        std::string head;
    } cases[] = {
        {0, std::string("\x81\x00", 2)},
        {125, "\x81\x7D"},
        {126, std::string("\x81\x7E\x00\x7E", 4)},
        {200, std::string("\x81\x7E\x00\xC8", 4)},
        {65535, "\x81\x7E\xFF\xFF"},
        {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {70000, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10)},
    };
    for (const auto& c : cases) {
        CDataBuffer out;
        CWebSocketServer::WriteTextFrame(out, std::string(c.length, 't'));
        ASSERT_EQ(out.length, c.head.size() + c.length);
        EXPECT_EQ(std::string(out.data, c.head.size()), c.head) << c.length;
    }
    CDataBuffer ping;
    CWebSocketServer::WriteFrame(ping, nullptr, 0, 9);
    EXPECT_EQ(std::string(ping.data, ping.length), std::string("\x89\x00", 2));
}
