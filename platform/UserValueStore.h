// The per-user store of named values that stands in for the registry's current-user hive. A key
// is a text such as "Software\Orvane Soft\glimmora\" ('\' or '/' separate its parts); each value
// of a key is one file under the store's root, holding its type and its bytes. The root is
// "Orvane Soft/registry/" in the app-data folder unless a root is given.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class UserValueStore {
public:
    // The registry's type codes, kept so that readers can check what they find.
    enum Type : uint32_t { kString = 1, kBinary = 3, kDword = 4, kQword = 11 };

    explicit UserValueStore(std::string root = "");

    // Writes the value atomically (a new file renamed over the old one). False when the key or
    // the name is not a plain text of parts (no "..", no NUL, no empty name) or the write fails.
    bool SetValue(const std::string& key, const std::string& name, uint32_t type, const std::string& bytes);
    // False when the value is missing or unreadable.
    bool GetValue(const std::string& key, const std::string& name, uint32_t& type, std::string& bytes) const;
    bool DeleteValue(const std::string& key, const std::string& name);

    // A 64-bit value stored as 8 little-endian bytes of type kQword.
    bool SetQword(const std::string& key, const std::string& name, uint64_t value);
    // False unless the value exists, has type kQword and is 8 bytes long.
    bool GetQword(const std::string& key, const std::string& name, uint64_t& value) const;

    const std::string& GetRoot() const { return m_root; }

private:
    // The value's file path, or "" when the key or name is not acceptable.
    std::string ValuePath(const std::string& key, const std::string& name) const;

    std::string m_root;  // ends with '/'
};

}  // namespace platform
