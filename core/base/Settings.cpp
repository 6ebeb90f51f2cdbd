/*
 * Keeps the settings store in memory as maps of sections and properties, and moves it to and from
 * an XML file: a settings root holding section elements, which hold property elements. Load checks
 * the file's type, size and nesting depth before parsing it. A file that exists but fails to load
 * is renamed aside, and entries are added only after every check has passed. Save builds a fresh
 * document, applies escaping and the per-section cipher, and writes it through
 * ReplaceFileContents. Both clear m_lastError first.
 */
#include "core/base/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <tinyxml.h>

#include "core/base/PathHelpers.h"
#include "core/base/Rc4.h"
#include "core/base/StringHelpers.h"
#include "core/base/XmlNesting.h"
#include "platform/FileContents.h"

#ifndef GLIMMORA_SETTINGS_KEY
#error "GLIMMORA_SETTINGS_KEY (the settings cipher key) must be defined by the build"
#endif

namespace {

// Far beyond any settings file the program writes (three levels, a few kilobytes); larger or
// deeper text is not handed to the parser, which descends once per level.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxNesting = 64;

// Two lower-case digits per byte, high nibble first: the bytes 0x1F 0xA0 give "1fa0".
std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0F];
    }
    return hex;
}

// Blanks, tabs, CR and LF are removed; any other non-digit counts as 0; an odd last digit is ignored.
std::string FromHex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            digits += c;
    std::string bytes;
    // Digits are paired from the start: with five digits such as "a1b2c", the trailing "c" is
    // dropped and the two bytes 0xA1 and 0xB2 result.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::max(base::HexDigitValue(digits[i]), 0) << 4 |
                                   std::max(base::HexDigitValue(digits[i + 1]), 0));
    return bytes;
}

// Names and texts that TinyXML would not read back byte for byte (bytes that are not UTF-8,
// control characters, a text made only of white space, the marks TinyXML skips) are written with the
// attribute escaped="1" on their element: its "name" and its text then hold every byte outside '!'..'~', and
// '%' itself, as "%XX" (upper-case hex; UrlDecode undoes it). Other elements are written as they always were.
bool NeedsEscape(const std::string& text) {
    bool blank = true;
    for (unsigned char c : text) {
        // XML text cannot hold a control byte below 0x20 other than TAB, LF and CR, so a single
        // one forces escaping.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
        if (!std::isspace(c))
            blank = false;
    }
    // A text of only white space, such as "  ", is escaped so that its blanks survive; the empty
    // text is not, since there is nothing to keep.
    if (blank && !text.empty())
        return true;
    // TinyXML skips these like white space.
    for (const char* skipped : {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"})
        if (text.find(skipped) != std::string::npos)
            return true;
    return !base::IsValidUtf8(text.data(), text.size());
}

std::string Escape(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Bytes from '!' to '~' other than '%' pass unchanged, so "a b%" becomes "a%20b%25".
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

// A missing attribute (null) counts as false, as do "0" and text that does not begin with a
// number; "1" or "2" count as true.
bool IsNonZeroNumber(const char* text) {
    return text && std::strtol(text, nullptr, 10) != 0;
}

template <typename T>
T ReadNumber(const std::string& text, T def) {
    if (text.empty())
        return def;
    std::istringstream in(text);
    T value{};
    in >> value;
    // "42abc" gives 42 and "abc" gives def. A number outside T's range, such as "99999999999" for
    // int32_t, sets the fail state and also gives def.
    return in.fail() ? def : value;
}

// Reads errno, so it must be called right after the failing call: ErrnoText("cannot write",
// "/a/b") gives cannot write "/a/b": followed by the system's message.
std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// TinyXML condenses white space in text by default, which would change values with inner or
// outer blanks; reading the settings keeps them.
class KeepWhiteSpace {
public:
    // The condense flag is process-wide in TinyXML. The constructor turns it off and the
    // destructor restores the old value, so only the parse inside the object's scope is affected.
    KeepWhiteSpace() : m_old(TiXmlBase::IsWhiteSpaceCondensed()) { TiXmlBase::SetCondenseWhiteSpace(false); }
    ~KeepWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(m_old); }

private:
    bool m_old;
};

// Writes data to a new file beside path and renames it over path once it is flushed to disk,
// so that a crash or a full disk never leaves a truncated file.
bool ReplaceFileContents(const std::string& path, const std::string& data, std::string& error) {
    // Replace the file a symbolic link names, not the link.
    std::string target = path;
    // realpath fails for a file that does not exist yet, and target then stays the path as given.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const std::string folder = base::GetFolderPart(target);
    // The result is ignored: a leftover that cannot be removed does not stop the save.
    base::RemoveStaleTempFiles(folder);  // left by saves that were killed
    std::string tempPath;
    const int fd = base::CreateTempFile(folder, tempPath);  // mode 0600, exclusive, unpredictable name
    if (fd < 0) {
        error = ErrnoText("cannot create a temporary file in", folder);
        return false;
    }
    size_t written = 0;
    // write may store fewer bytes than asked, so the loop continues from where it stopped and
    // retries after EINTR. An error or a zero count ends it with written short.
    while (written < data.size()) {
        const ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    bool ok = written == data.size();
    if (!ok)
        error = ErrnoText("cannot write", tempPath);
    if (ok && fsync(fd) != 0) {
        error = ErrnoText("cannot flush", tempPath);
        ok = false;
    }
    // The descriptor is closed on every path; a close error is reported only when nothing failed
    // before it, so error keeps the first cause.
    if (close(fd) != 0 && ok) {
        error = ErrnoText("cannot close", tempPath);
        ok = false;
    }
    if (ok && rename(tempPath.c_str(), target.c_str()) != 0) {
        error = ErrnoText("cannot replace", target);
        ok = false;
    }
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here no longer loses anything.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace

const CSettingsProperty* CSettingsSection::GetProperty(const std::string& name) const {
    const auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : it->second.get();
}

const std::string& CSettings::GetDefaultCipherKey() {
    static const std::string key = GLIMMORA_SETTINGS_KEY;
    return key;
}

// CRc4 would refuse an empty key only at the first load or save of a section; checking here makes
// a bad key fail at construction.
CSettings::CSettings(std::string cipherKey) : m_cipherKey(std::move(cipherKey)) {
    if (m_cipherKey.empty())
        throw std::invalid_argument("the settings cipher key must not be empty");
}

CSettings::~CSettings() {
    Clear();
}

void CSettings::Clear() {
    m_sections.clear();
}

CSettingsSection* CSettings::GetSection(const char* name) {
    if (!name || !*name)
        return nullptr;
    // operator[] inserts an empty owner for a new name, and the next line fills it. Map nodes do
    // not move, so the returned pointer stays valid as more sections are added.
    std::unique_ptr<CSettingsSection>& section = m_sections[name];
    if (!section)
        section = std::make_unique<CSettingsSection>();
    return section.get();
}

// Destroys the section's properties, which leaves earlier GetProperty pointers to them dangling;
// the section itself remains.
void CSettings::ClearSection(CSettingsSection* section) {
    if (section)
        section->m_properties.clear();
}

void CSettings::SetString(CSettingsSection* section, const char* name, const std::string& value,
                          bool encrypted) {
    if (!section || !name)
        return;
    // A property of the same name is updated in place, with both value and flag replaced.
    std::unique_ptr<CSettingsProperty>& property = section->m_properties[name];
    if (!property)
        property = std::make_unique<CSettingsProperty>();
    property->value = value;
    property->encrypted = encrypted;
}

void CSettings::SetInt(CSettingsSection* section, const char* name, int value) {
    SetString(section, name, std::to_string(value), false);
}

void CSettings::SetLong(CSettingsSection* section, const char* name, int32_t value) {
    SetString(section, name, std::to_string(value), false);
}

// SetULong(s, "n", 4000000000) stores "4000000000", which GetLong cannot read as an int32_t, so
// GetLong answers with its default.
void CSettings::SetULong(CSettingsSection* section, const char* name, uint32_t value) {
    SetString(section, name, std::to_string(value), false);
}

const CSettingsProperty* CSettings::Find(const CSettingsSection* section, const char* name) const {
    return section && name ? section->GetProperty(name) : nullptr;
}

std::string CSettings::GetString(const CSettingsSection* section, const char* name,
                                 const std::string& def) const {
    const CSettingsProperty* property = Find(section, name);
    return property ? property->value : def;
}

int32_t CSettings::GetLong(const CSettingsSection* section, const char* name, int32_t def) const {
    const CSettingsProperty* property = Find(section, name);
    return property ? ReadNumber<int32_t>(property->value, def) : def;
}

uint32_t CSettings::GetULong(const CSettingsSection* section, const char* name, uint32_t def) const {
    const CSettingsProperty* property = Find(section, name);
    return property ? ReadNumber<uint32_t>(property->value, def) : def;
}

bool CSettings::Load(const std::string& path) {
    m_lastError.clear();
    // A folder, a FIFO or a device is not read: it could block or never end.
    struct stat info {};
    // A stat failure, such as a missing file, is not decided here; the read below reports it.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        m_lastError = "the settings file \"" + path + "\" is not a regular file";
        KeepAside(path);
        return false;
    }
    std::string text;
    platform::ReadFileOptions options;
    options.maxBytes = kMaxFileBytes;
    if (!platform::ReadFileContents(path, text, options)) {
        // Whether the file is missing is decided first, because only a file that exists but cannot
        // be read is renamed aside.
        const bool missing = errno == ENOENT;
        m_lastError = errno == EFBIG ? "the settings file \"" + path + "\" is larger than " +
                                           std::to_string(kMaxFileBytes >> 20) + " MB"
                                     : ErrnoText("cannot read the settings file", path);
        if (!missing)
            KeepAside(path);
        return false;
    }
    // A text nested 65 levels or more is refused before TinyXML sees it.
    if (base::XmlNestingDepth(text) > kMaxNesting) {
        m_lastError = "the settings file \"" + path + "\" nests its elements more than " +
                      std::to_string(kMaxNesting) + " levels deep";
        KeepAside(path);
        return false;
    }

    // Parse receives c_str(), so the text ends at its first NUL byte; a NUL inside the file ends
    // the document there.
    text.append(base::kXmlParserPadding, '\0');
    TiXmlDocument document;
    {
        KeepWhiteSpace keep;
        document.Parse(text.c_str());
    }
    if (document.Error()) {
        m_lastError = "the settings file \"" + path + "\" is not valid XML: " + document.ErrorDesc() +
                      " (line " + std::to_string(document.ErrorRow()) + ", column " +
                      std::to_string(document.ErrorCol()) + ")";
        KeepAside(path);
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    // A document whose root is any other element is refused as a whole, and nothing is added to
    // the store.
    if (!root || root->ValueStr() != "settings") {
        m_lastError = "the settings file \"" + path + "\" has no \"settings\" root element";
        KeepAside(path);
        return false;
    }

    // Only section children are read, and other elements are ignored. A section with a missing or
    // empty name is skipped together with its properties.
    for (const TiXmlElement* sectionElement = root->FirstChildElement("section"); sectionElement;
         sectionElement = sectionElement->NextSiblingElement("section")) {
        const char* sectionName = sectionElement->Attribute("name");
        if (!sectionName || !*sectionName)
            continue;
        // Save restarts the key stream for each section and runs it through that section's
        // encrypted values in name order, so Load does the same in file order. With encrypted
        // values "ab" then "cde", the first takes stream bytes 0 and 1 and the second bytes 2 to
        // 4.
        base::CRc4 cipher(m_cipherKey);
        CSettingsSection* section =
            GetSection(IsNonZeroNumber(sectionElement->Attribute("escaped")) ? base::UrlDecode(sectionName)
                                                                             : std::string(sectionName));
        for (const TiXmlElement* propertyElement = sectionElement->FirstChildElement("property");
             propertyElement; propertyElement = propertyElement->NextSiblingElement("property")) {
            // Unlike a section, a property with an empty name is kept; only a missing name
            // attribute skips it.
            const char* rawName = propertyElement->Attribute("name");
            if (!rawName)
                continue;
            const bool escaped = IsNonZeroNumber(propertyElement->Attribute("escaped"));
            const std::string name = escaped ? base::UrlDecode(rawName) : std::string(rawName);
            std::string value = base::GetElementText(propertyElement);
            // encrypted wins over escaped: Save never escapes enciphered text, which is plain hex,
            // though the name beside it may be escaped.
            if (IsNonZeroNumber(propertyElement->Attribute("encrypted"))) {
                value = FromHex(value);
                cipher.Process(value);
            } else if (escaped) {
                value = base::UrlDecode(value);
            }
            // Loaded values are stored unflagged, so the next Save writes them plain unless the
            // caller sets them again with encrypted true.
            SetString(section, name.c_str(), value, false);
        }
    }
    return true;
}

void CSettings::KeepAside(const std::string& path) {
    // The first free name of path + ".unreadable", ".unreadable.1", ".unreadable.2" ...
    for (int i = 0; i < 1000; ++i) {
        const std::string aside = path + ".unreadable" + (i ? "." + std::to_string(i) : "");
        if (base::RenameNoReplace(path, aside)) {
            m_lastError += "; it was kept as \"" + aside + "\"";
            return;
        }
        // Any error other than a taken name, such as a missing permission, ends the search, as do
        // 1000 taken names.
        if (errno != EEXIST)
            break;
    }
    m_lastError += "; " + ErrnoText("it could not be kept aside, so the next save may replace", path);
}

bool CSettings::Save(const std::string& path) {
    m_lastError.clear();
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("settings");
    document.LinkEndChild(root);
    for (const auto& [sectionName, section] : m_sections) {
        auto* sectionElement = new TiXmlElement("section");
        const bool escapeSection = NeedsEscape(sectionName);
        sectionElement->SetAttribute("name", escapeSection ? Escape(sectionName) : sectionName);
        if (escapeSection)
            sectionElement->SetAttribute("escaped", "1");
        root->LinkEndChild(sectionElement);
        // A fresh key stream for each section, as Load expects; properties are enciphered in the
        // map's byte order of names.
        base::CRc4 cipher(m_cipherKey);
        for (const auto& [name, property] : section->m_properties) {
            auto* propertyElement = new TiXmlElement("property");
            sectionElement->LinkEndChild(propertyElement);
            // An empty value gets no encrypted attribute and is written with no text, since
            // enciphering nothing would leave nothing to store.
            const bool encrypt = property->encrypted && !property->value.empty();
            // One escaped flag covers both name and text, so a name that needs escaping also
            // escapes a plain value, and the reverse; hex text never needs it.
            const bool escape = NeedsEscape(name) || (!encrypt && NeedsEscape(property->value));
            propertyElement->SetAttribute("name", escape ? Escape(name) : name);
            std::string text = property->value;
            if (encrypt) {
                propertyElement->SetAttribute("encrypted", "1");
                cipher.Process(text);
                text = ToHex(text);
            } else if (escape) {
                text = Escape(text);
            }
            if (escape)
                propertyElement->SetAttribute("escaped", "1");
            if (!text.empty())
                propertyElement->LinkEndChild(new TiXmlText(text));
        }
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    return ReplaceFileContents(path, printer.Str(), m_lastError);
}
