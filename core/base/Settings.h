// The program's configuration store: named sections of named text properties, read from and
// written to one XML file. Properties marked encrypted are written RC4-enciphered and
// hex-encoded under the program's cipher key, which is never stored in the file.
// Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct CSettingsProperty {
    bool encrypted = false;
    std::string value;
};

class CSettingsSection {
public:
    using PropertyMap = std::map<std::string, std::unique_ptr<CSettingsProperty>>;

    // The property, or null when the section has none of that name.
    const CSettingsProperty* GetProperty(const std::string& name) const;
    const PropertyMap& GetProperties() const { return m_properties; }

private:
    friend class CSettings;
    PropertyMap m_properties;  // byte order of the names
};

class CSettings {
public:
    using SectionMap = std::map<std::string, std::unique_ptr<CSettingsSection>>;

    // The program's own cipher key (a build setting).
    static const std::string& GetDefaultCipherKey();

    // cipherKey must not be empty; files read back only under the key they were written with.
    explicit CSettings(std::string cipherKey = GetDefaultCipherKey());
    ~CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // Adds the file's sections and properties (same names are overwritten, others stay); every
    // loaded property has the encrypted flag false. False when the file cannot be read or parsed
    // or has no "settings" root; the store is then unchanged and GetLastError() says why. A file
    // that exists but does not load is renamed to path + ".unreadable" (".unreadable.1", ...
    // when taken), so that the next save cannot overwrite it.
    bool Load(const std::string& path);
    // Writes the whole store through a temporary file in the same folder that replaces the file
    // only once it is complete (mode 0600). False, with GetLastError(), when it cannot be written;
    // the old file then stays as it was.
    bool Save(const std::string& path);
    const std::string& GetLastError() const { return m_lastError; }

    void Clear();
    // The named section, created empty when missing; null for a null or empty name.
    // Sections and properties stay valid until Clear, ClearSection (properties) or destruction.
    CSettingsSection* GetSection(const char* name);
    CSettingsSection* GetSection(const std::string& name) { return GetSection(name.c_str()); }
    void ClearSection(CSettingsSection* section);
    const SectionMap& GetSections() const { return m_sections; }

    // Setters do nothing for a null section or name.
    void SetString(CSettingsSection* section, const char* name, const std::string& value,
                   bool encrypted = false);
    // Numbers are stored as decimal text with the flag false (32-bit, as the file format has them).
    void SetInt(CSettingsSection* section, const char* name, int value);
    void SetLong(CSettingsSection* section, const char* name, int32_t value);
    void SetULong(CSettingsSection* section, const char* name, uint32_t value);

    // The stored value whatever its flag, or the default for a null section or a missing property.
    std::string GetString(const CSettingsSection* section, const char* name, const std::string& def) const;
    // The stored text read as a decimal number the way an input stream reads one (leading white
    // space skipped, reading stops at the first character that cannot belong to the number);
    // the default when the property is missing or empty or no number can be read.
    int32_t GetLong(const CSettingsSection* section, const char* name, int32_t def) const;
    uint32_t GetULong(const CSettingsSection* section, const char* name, uint32_t def) const;

private:
    void KeepAside(const std::string& path);
    const CSettingsProperty* Find(const CSettingsSection* section, const char* name) const;

    std::string m_cipherKey;
    SectionMap m_sections;  // byte order of the names
    std::string m_lastError;
};
