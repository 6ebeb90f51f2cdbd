// Remembered message-box answers in the per-user value store: one number (type kDword) a key,
// under "Software\<company>\<application>\MessageBoxState". With either name empty nothing is
// read or written.
#pragma once

#include <string>

#include "controls/model/MessageBoxModel.h"
#include "platform/UserValueStore.h"

namespace controls {

class RegistryAnswerStore : public IAnswerStore {
public:
    RegistryAnswerStore(platform::UserValueStore& store, std::string company, std::string application);

    std::optional<uint32_t> ReadAnswer(const std::string& key) override;
    void WriteAnswer(const std::string& key, uint32_t value) override;

private:
    std::string Key() const;

    platform::UserValueStore& m_store;
    std::string m_company;
    std::string m_application;
};

}  // namespace controls
