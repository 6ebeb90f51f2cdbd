/*
 * Implements RC4: the constructor keys the state, and Process XORs data with the key stream, whose
 * position in m_state, m_i and m_j carries over from one call to the next.
 */
#include "core/base/Rc4.h"

#include <stdexcept>
#include <utility>

namespace base {

CRc4::CRc4(const std::string& key) {
    if (key.empty())
        throw std::invalid_argument("RC4 needs a non-empty key");
    for (int i = 0; i < 256; ++i)
        m_state[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        // The key repeats: a 3-byte key is read as bytes 0,1,2,0,1,2 and so on, and j wraps modulo
        // 256.
        j = static_cast<uint8_t>(j + m_state[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(m_state[i], m_state[j]);
    }
}

void CRc4::Process(uint8_t* data, size_t size) {
    for (size_t n = 0; n < size; ++n) {
        m_i = static_cast<uint8_t>(m_i + 1);
        m_j = static_cast<uint8_t>(m_j + m_state[m_i]);
        std::swap(m_state[m_i], m_state[m_j]);
        data[n] ^= m_state[static_cast<uint8_t>(m_state[m_i] + m_state[m_j])];
    }
}

void CRc4::Process(std::string& bytes) {
    Process(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace base
