/*
 * Computes SHA-1 over a byte string held in memory: Sha1 pads a copy of the input, Block folds
 * each 64-byte piece into a five-word state, and the state is written out big-endian as the
 * 20-byte digest.
 */
#include "core/comm/Sha1.h"

#include <cstdint>

namespace comm {

namespace {

uint32_t Rotl(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Mixes one 64-byte block into state: its 16 big-endian words are expanded to 80, then four groups
// of 20 rounds each use their own function and constant, and the working values are added back
// into state.
void Block(uint32_t state[5], const unsigned char* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

std::string Sha1(const std::string& bytes) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint64_t bitLength = uint64_t(bytes.size()) * 8;
    std::string padded = bytes;
    // Padding adds 0x80, then zeros until the size is 8 short of a multiple of 64, then the bit
    // length; 3 input bytes give 3+1+52+8 = 64, one block, while 56 give 57+63+8 = 128, two
    // blocks.
    padded += '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    for (int i = 7; i >= 0; --i)
        padded += static_cast<char>((bitLength >> (8 * i)) & 0xFF);
    for (size_t at = 0; at < padded.size(); at += 64)
        Block(state, reinterpret_cast<const unsigned char*>(padded.data() + at));
    std::string digest(20, '\0');
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<char>((state[i] >> (24 - 8 * j)) & 0xFF);
    return digest;
}

}  // namespace comm
