/*
 * Reads and writes the application's own keys in two sections of a CSettings store, and packs
 * eight formatting keys into one bit mask and back. A value read outside its allowed range is
 * replaced by its default. When a replaced list is passed, a readable line naming the key and its
 * stored text is appended to it. Read calls ReadFormatFlags and Write calls WriteFormatFlags, so
 * the formatting mask travels with the other values.
 */
#include "shell/model/AppSettingsKeys.h"

#include "core/base/Settings.h"

namespace appsettings {

namespace {

// One formatting key: its name in the formatting section, the bit it sets in the mask, and the
// value used when the key is missing or invalid.
struct FormatKey {
    const char* name;
    int32_t bit;
    int32_t def;
};

// Each entry owns a distinct bit, so WriteFormatFlags can split a mask back into one 0 or 1 per
// key. For example, a mask with 0x01 and 0x08 set writes indent_properties=1,
// extra_line_between_rules=1 and 0 for the other six keys.
constexpr FormatKey kFormatKeys[] = {
    {"indent_properties", 0x01, 1},
    {"selector_on_new_line", 0x02, 0},
    {"strip_comments", 0x04, 0},
    {"extra_line_between_rules", 0x08, 1},
    {"extra_line_between_comments", 0x10, 1},
    {"block_begin_on_new_line", 0x20, 1},
    {"compress", 0x40, 0},
    {"compress_high", 0x80, 0},
};

// The stored text of key, or null when it is missing or empty.
const std::string* StoredText(const CSettingsSection* section, const char* key) {
    // A null section yields null, so callers may pass on whatever GetSection returned.
    const CSettingsProperty* property = section ? section->GetProperty(key) : nullptr;
    return property && !property->value.empty() ? &property->value : nullptr;
}

int ReadPort(CSettings& settings, CSettingsSection* section, const char* key, int def,
             std::vector<std::string>* replaced) {
    // The value is read as a 32-bit integer and only then range-checked, so stored values such as
    // 0, -1 or 70000 reach ValidPort and come back as def.
    const int32_t stored = settings.GetLong(section, key, def);
    const int port = ValidPort(stored, def);
    // A difference from the stored value means it was out of range; the message quotes the stored
    // text, not the parsed number.
    if (port != stored && replaced)
        replaced->push_back("\"" + std::string(key) + "\" = \"" + *StoredText(section, key) +
                            "\" is not a port (1 to 65535); " + std::to_string(def) + " is used");
    return port;
}

}  // namespace

int ValidPort(int32_t stored, int def) {
    // Both ends are inclusive: 1 and 65535 pass, while 0 and 65536 give def.
    return stored >= 1 && stored <= 65535 ? static_cast<int>(stored) : def;
}

void Read(CSettings& settings, Values& values, std::vector<std::string>* replaced) {
    CSettingsSection* section = settings.GetSection(kSettingsSection);
    values.keepOnTop = settings.GetLong(section, "keep_on_top", 0) != 0;
    values.port = ReadPort(settings, section, "port", kDefaultPort, replaced);
    // The member's current value is passed as the default, so a missing key leaves whatever the
    // caller put in values before calling Read.
    values.updateInterval = settings.GetULong(section, "update_check_day", values.updateInterval);
    values.resourcePort = ReadPort(settings, section, "resource_server_port", kDefaultResourcePort, replaced);
    values.formatFlags = ReadFormatFlags(settings, replaced);
}

void Write(CSettings& settings, const Values& values) {
    CSettingsSection* section = settings.GetSection(kSettingsSection);
    settings.SetInt(section, "keep_on_top", values.keepOnTop ? 1 : 0);
    settings.SetLong(section, "port", values.port);
    settings.SetInt(section, "resource_server_port", values.resourcePort);
    settings.SetULong(section, "update_check_day", values.updateInterval);
    WriteFormatFlags(settings, values.formatFlags);
}

int32_t ReadFormatFlags(CSettings& settings, std::vector<std::string>* replaced) {
    CSettingsSection* section = settings.GetSection(kFormattingSection);
    int32_t flags = 0;
    for (const FormatKey& key : kFormatKeys) {
        int32_t value = settings.GetLong(section, key.name, key.def);
        // A stored 2 for compress, for instance, is reported and replaced by its default 0, so
        // that bit stays clear.
        if (value != 0 && value != 1) {
            // Only 0 and 1 are written; anything else is not a choice of the user's.
            if (replaced)
                replaced->push_back("\"" + std::string(key.name) + "\" = \"" +
                                    *StoredText(section, key.name) + "\" is neither 0 nor 1; " +
                                    std::to_string(key.def) + " is used");
            value = key.def;
        }
        if (value != 0)
            flags |= key.bit;
    }
    return flags;
}

void WriteFormatFlags(CSettings& settings, int32_t flags) {
    CSettingsSection* section = settings.GetSection(kFormattingSection);
    // Every key of the table is written, so a cleared bit stores an explicit 0 instead of leaving
    // the old value in place.
    for (const FormatKey& key : kFormatKeys)
        settings.SetLong(section, key.name, (flags & key.bit) ? 1 : 0);
}

}  // namespace appsettings
