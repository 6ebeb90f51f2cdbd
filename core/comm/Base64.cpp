/*
 * Encodes bytes as base64 text, turning each three input bytes into four characters and padding a
 * final one or two bytes with '='.
 */
#include "core/comm/Base64.h"

namespace comm {

int Base64Encode(std::string& out, const void* bytes, int count) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    // A null pointer or a count of zero or less leaves out empty and returns 0.
    if (!bytes || count <= 0)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    // Rounds up to whole groups of four: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
    int i = 0;
    for (; i + 2 < count; i += 3) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte yields two characters and "==", two yield three and "=": "M" (0x4D) gives
    // v = 0x4D0000, indices 19 and 16, so "TQ==".
    if (i < count) {
        const bool two = i + 1 < count;
        const unsigned v = unsigned(in[i]) << 16 | (two ? unsigned(in[i + 1]) << 8 : 0u);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return static_cast<int>(out.size());
}

}  // namespace comm
