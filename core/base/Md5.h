// MD5 message digest (RFC 1321) and the digest of a whole file, read in blocks and cancellable
// from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/Event.h"

namespace base {

class Md5 {
public:
    Md5() { Init(); }

    // Starts a new message.
    void Init();
    // Adds the next bytes of the message; any split of the input gives the same digest.
    void Update(const void* data, size_t length);
    // Pads the message, appends its length and fills the digest; call Init before reusing.
    void Final();

    const unsigned char* GetDigest() const { return m_digest; }
    // The digest as 32 lower-case hexadecimal digits (after Final).
    std::string GetHexDigest() const;

private:
    void Transform(const unsigned char block[64]);

    uint32_t m_count[2];  // message length in bits, low word first
    uint32_t m_state[4];  // A, B, C, D
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
};

// The MD5 of a string, as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& data);

// The MD5 of the file's bytes as 32 lower-case hexadecimal digits; "" when the file cannot be
// opened or cancel (may be null) was set. cancel is tested after every tenth block read.
std::string GetFileMd5(const CEvent* cancel, const std::string& path);

}  // namespace base
