/*
 * Computes MD5 digests incrementally: Update feeds bytes through a 64-byte buffer into Transform,
 * which folds each full block into the four-word state, and Final pads the message, appends its
 * bit length and writes the state out as the 16-byte digest. Md5Hex runs that sequence over one
 * string. GetFileMd5 runs it over a file read in blocks, with a cancel event and read errors both
 * giving "". A digest is only meaningful after Final, and a reused object needs Init first.
 */
#include "core/base/Md5.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace base {

namespace {

// Per-step additive constants of Transform, indexed by the step number 0..63.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts of Transform, indexed by step; each group of 16 steps cycles through its
// own four amounts.
const int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// Every amount in kShift lies between 4 and 23, so both shifts stay below 32.
inline uint32_t RotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void EncodeLittleEndian(unsigned char* out, const uint32_t* in, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        out[i * 4] = static_cast<unsigned char>(in[i]);
        out[i * 4 + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[i * 4 + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[i * 4 + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

const char kHex[] = "0123456789abcdef";

// Each byte gives two digits, high nibble first: 0x3a becomes "3a".
std::string ToHex(const unsigned char* bytes, size_t n) {
    std::string text;
    text.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

// Lets a unique_ptr close the FILE on every return path of GetFileMd5.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            fclose(f);
    }
};

}  // namespace

void Md5::Init() {
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    memset(m_buffer, 0, sizeof m_buffer);
    memset(m_digest, 0, sizeof m_digest);
}

// Decodes the block as 16 little-endian words, runs 64 steps in four rounds of 16, each round with
// its own mixing function f and word order g, then adds the result to the running state.
void Md5::Transform(const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Each step rotates the registers: the new b comes from the old a, and a, c, d take the
        // old d, b, c.
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::Update(const void* data, size_t length) {
    const unsigned char* input = static_cast<const unsigned char*>(data);
    // index is the number of bytes already waiting in m_buffer: the bit count divided by 8, modulo
    // 64.
    size_t index = (m_count[0] >> 3) & 0x3f;
    // The two 32-bit words are joined into one 64-bit count so that a carry from the low word
    // reaches the high word.
    const uint64_t bits =
        (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) + static_cast<uint64_t>(length) * 8;
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    size_t i = 0;
    const size_t room = 64 - index;
    // Example: 10 bytes buffered and 100 added gives room 54; the buffer is filled and
    // transformed, the loop does not run because 54 + 63 is not below 100, and the last 46 bytes
    // are buffered at offset 0.
    if (length >= room) {
        memcpy(m_buffer + index, input, room);
        Transform(m_buffer);
        for (i = room; i + 63 < length; i += 64)
            Transform(input + i);
        index = 0;
    }
    if (length > i)
        memcpy(m_buffer + index, input + i, length - i);
}

void Md5::Final() {
    unsigned char bits[8];
    // The length is captured before padding, so it counts only the message's own bits.
    EncodeLittleEndian(bits, m_count, 2);
    static const unsigned char padding[64] = {0x80};
    const size_t index = (m_count[0] >> 3) & 0x3f;
    // Padding ends 8 bytes short of a block boundary: index 10 gives 46 bytes, index 60 gives 60
    // bytes, reaching 120.
    const size_t padLength = index < 56 ? 56 - index : 120 - index;
    Update(padding, padLength);
    Update(bits, 8);
    EncodeLittleEndian(m_digest, m_state, 4);
}

std::string Md5::GetHexDigest() const {
    return ToHex(m_digest, sizeof m_digest);
}

std::string Md5Hex(const std::string& data) {
    Md5 md5;
    md5.Update(data.data(), data.size());
    md5.Final();
    return md5.GetHexDigest();
}

std::string GetFileMd5(const CEvent* cancel, const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rbe"));
    if (!file)
        return "";
    const size_t kBlock = 10240;
    std::vector<unsigned char> buffer(kBlock);
    Md5 md5;
    unsigned reads = 0;
    for (;;) {
        const size_t got = fread(buffer.data(), 1, kBlock, file.get());
        if (got == 0)
            break;
        md5.Update(buffer.data(), got);
        // cancel is tested only after every tenth block, about every 100 KiB. An empty file skips
        // the loop and yields the digest of the empty message.
        if (++reads % 10 == 0 && cancel && cancel->IsSet())
            return "";
    }
    // A read error is not the end of the file: the digest would be of part of it.
    if (ferror(file.get()))
        return "";
    md5.Final();
    return md5.GetHexDigest();
}

}  // namespace base
