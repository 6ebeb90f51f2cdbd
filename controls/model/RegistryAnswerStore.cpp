/*
 * Keeps remembered message-box answers in the per-user value store. Each answer is one 4-byte
 * little-endian number under a key built from the company and application names. Reading and
 * writing both do nothing when either name is empty.
 */
#include "controls/model/RegistryAnswerStore.h"

#include "core/base/FailureLog.h"

namespace controls {

RegistryAnswerStore::RegistryAnswerStore(platform::UserValueStore& store, std::string company,
                                         std::string application)
    : m_store(store), m_company(std::move(company)), m_application(std::move(application)) {}

std::string RegistryAnswerStore::Key() const {
    return "Software\\" + m_company + "\\" + m_application + "\\MessageBoxState";
}

// A missing name gives "no answer" here, so callers see the same result as for a key that was
// never written.
std::optional<uint32_t> RegistryAnswerStore::ReadAnswer(const std::string& key) {
    if (m_company.empty() || m_application.empty())
        return std::nullopt;
    uint32_t type = 0;
    std::string bytes;
    // A failed read, a value of any type other than kDword, or a value that is not exactly 4 bytes
    // all count as no remembered answer.
    if (!m_store.GetValue(Key(), key, type, bytes) || type != platform::UserValueStore::kDword ||
        bytes.size() != 4)
        return std::nullopt;
    uint32_t value = 0;
    // This reads from the last byte down, so bytes 01 00 00 00 decode to 1, the inverse of
    // WriteAnswer's encoding.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    return value;
}

void RegistryAnswerStore::WriteAnswer(const std::string& key, uint32_t value) {
    if (m_company.empty() || m_application.empty())
        return;
    std::string bytes(4, '\0');
    // The low byte goes first: 0x0102 is stored as 02 01 00 00.
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    if (!m_store.SetValue(Key(), key, platform::UserValueStore::kDword, bytes))
        base::LogFailure("message box", "remember the answer " + key, "the value store refused the write");
}

}  // namespace controls
