/*
 * Checks the Md5 class and its helpers against published reference vectors and against OpenSSL's
 * MD5 on random data. Md5InPieces feeds data through Update in cycling piece sizes, then an empty
 * Update, then Final and GetHexDigest, and the result must equal a one-call Md5Hex. GetFileMd5 is
 * checked on temporary files of chosen sizes with no event, an unset event and an already set
 * cancel event, and on paths that cannot be read.
 */
#include "core/base/Md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "core/base/Event.h"

using namespace base;

namespace {

struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321's appendix.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string OpenSslMd5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest hashes the whole buffer in one call; size receives the digest length, 16 bytes
    // for MD5.
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < size; ++i) {
        // Each byte gives two lowercase hex digits, high nibble first: the format GetHexDigest is
        // compared against.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Feeds data in pieces of the given sizes, cycling through them.
std::string Md5InPieces(const std::string& data, const std::vector<size_t>& pieces) {
    Md5 md5;
    size_t at = 0, k = 0;
    while (at < data.size()) {
        // k cycles through the piece sizes. A 0 piece feeds nothing, and the min keeps the last
        // piece inside the data, so 10 bytes in pieces {0, 3, 7} go as 0, 3, 7, 0, 0.
        const size_t n = std::min(pieces[k++ % pieces.size()], data.size() - at);
        md5.Update(data.data() + at, n);
        at += n;
    }
    // A zero-length Update after all the data must leave the digest unchanged.
    md5.Update(data.data(), 0);
    md5.Final();
    return md5.GetHexDigest();
}

class TempFile {
public:
    explicit TempFile(size_t size) {
        char name[] = "/tmp/md5test-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        // Seeding with the size makes each file's content reproducible.
        std::mt19937 rng(static_cast<unsigned>(size));
        for (size_t i = 0; i < size; ++i)
            content += static_cast<char>(rng());
        // For size 0 nothing is written, which leaves an empty file.
        if (!content.empty()) {
            EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        }
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
    std::string content;
};

}  // namespace

TEST(Md5, RfcVectorsWholeAndInPieces) {
    for (const Vector& v : kRfcVectors) {
        SCOPED_TRACE(v.input);
        EXPECT_EQ(Md5Hex(v.input), v.digest);
        EXPECT_EQ(Md5InPieces(v.input, {1}), v.digest);
        EXPECT_EQ(Md5InPieces(v.input, {0, 3, 7}), v.digest);
    }
}

TEST(Md5, MatchesOpenSslAcrossBlockBoundaries) {
    std::mt19937 rng(1321);
    // Lengths around the 56- and 64-byte boundaries where the padding changes shape.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 10240u, 100003u}) {
        std::string data(length, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        const std::string expected = OpenSslMd5(data);
        SCOPED_TRACE(length);
        EXPECT_EQ(Md5Hex(data), expected);
        // Pieces of 55 to 65 bytes make the internal block fill at many different offsets.
        EXPECT_EQ(Md5InPieces(data, {1, 55, 56, 63, 64, 65}), expected);
    }
}

TEST(Md5, ReusedAfterInit) {
    Md5 md5;
    md5.Update("abc", 3);
    md5.Final();
    // Init resets the state after Final, so the second digest covers "a" alone.
    md5.Init();
    md5.Update("a", 1);
    md5.Final();
    EXPECT_EQ(md5.GetHexDigest(), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(GetFileMd5, DigestsFilesAndHonoursCancelEveryTenthBlock) {
    // cancelled starts set, so any check the helper makes of it cancels the digest.
    CEvent cancelled(true, true);
    struct Case {
        size_t size;
        bool cancelGivesEmpty;  // with the event already set
    };
    // 92160 bytes take nine reads, so the event is never tested; one more byte takes ten.
    const Case cases[] = {{0, false}, {10240, false}, {92160, false}, {92161, true}, {300000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempFile file(c.size);
        const std::string digest = OpenSslMd5(file.content);
        EXPECT_EQ(GetFileMd5(nullptr, file.path), digest);
        // A cancelled digest comes back as the empty string, the same as for an unreadable file.
        EXPECT_EQ(GetFileMd5(&cancelled, file.path), c.cancelGivesEmpty ? "" : digest);
        CEvent notSet;
        EXPECT_EQ(GetFileMd5(&notSet, file.path), digest);
    }
}

TEST(GetFileMd5, UnreadableGivesEmpty) {
    EXPECT_EQ(GetFileMd5(nullptr, "/nonexistent/file.bin"), "");
    EXPECT_EQ(GetFileMd5(nullptr, "/tmp"), "");  // a folder
}
