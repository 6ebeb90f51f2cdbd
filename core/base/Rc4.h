// The RC4 key stream: the settings store enciphers its marked properties with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

class CRc4 {
public:
    // Runs the key schedule; the key must not be empty.
    explicit CRc4(const std::string& key);

    // XORs the bytes with the next bytes of the key stream; the state runs on across calls.
    void Process(std::string& bytes);
    void Process(uint8_t* data, size_t size);

private:
    uint8_t m_state[256];
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

}  // namespace base
