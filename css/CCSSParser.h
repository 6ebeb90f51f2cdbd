// One style sheet in memory: a tree of comments, rules and declarations read from CSS text.
// Reading never fails: whatever cannot be placed becomes a rule or a declaration, or is dropped.
// A declaration's value tokens are read when first asked for, also through a const document:
// a document is not to be read from two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "css/CssNodes.h"
#include "css/CssWriter.h"

struct CssColorList;
struct CssPropertyCatalog;

// How a sheet's file was written, beyond its CSS: what a save must write back.
struct CssFileForm {
    bool crlf = false;  // its lines end CR LF; else LF
    bool bom = false;   // it began with a UTF-8 byte-order mark
};

class CCSSParser {
public:
    // Nesting deeper than this is read flat at the deepest level, so no input exhausts the stack.
    static constexpr int kMaxNesting = 256;
    // The largest file LoadFile reads (256 MiB; a sheet takes about 7 times its size in memory).
    static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

    CCSSParser() = default;
    virtual ~CCSSParser();
    CCSSParser(const CCSSParser&) = delete;
    CCSSParser& operator=(const CCSSParser&) = delete;

    // Reads the file's bytes (a UTF-8 byte-order mark skipped, CR LF read as LF) and parses
    // them, noting its form (line ends, byte-order mark). False when the file cannot be read or
    // is larger than kMaxFileBytes (nothing is read then); the document is then not bound to the
    // path.
    // The caller empties the document first (FreeDocument).
    bool LoadFile(const std::string& path, const CssColorList* colors);
    // Creates the root when there is none and appends what the text holds. Always true.
    bool Parse(const CssColorList* colors, const std::string& text);
    // Parses text and appends what it finds to parent's children.
    void ParseInto(const std::string& text, css_rule_tag* parent);

    // The whole document written with the document's flags.
    void FormatDocument(std::string& out) const;
    // Writes the document to its file through a temporary file and a ".~bak" backup, in the form
    // the file had when it was read (LF and no byte-order mark for a new file). False when no file is bound
    // (or nothing was read), when the temporary file cannot be written in full, or when the
    // replace fails; the file then stays as it was, the temporary file is removed and reason,
    // when given, says why (the system's message).
    bool SaveFile(std::string* reason = nullptr) const;
    // The writing part of SaveFile: text (as FormatDocument writes it) to path in form. Touches
    // no document: it may run on any thread.
    static bool WriteSheetFile(const std::string& path, const std::string& text, const CssFileForm& form,
                               std::string* reason = nullptr);

    // Frees the tree and sets the root to null; nodes taken from the document before stay valid.
    void FreeDocument();

    // Sets the table the document reads with (catalog, colors) and holds it. A colour list
    // replaced while the document holds a tree stays held as well, since values read with it
    // tell their colours with it; a list set while there is no tree lets the earlier ones go.
    void SetCatalog(std::shared_ptr<const CssPropertyCatalog> table);
    void SetColors(std::shared_ptr<const CssColorList> table);
    // The tables read with; one set through the bare pointer (held elsewhere) comes unowned.
    std::shared_ptr<const CssPropertyCatalog> CatalogTable() const;
    std::shared_ptr<const CssColorList> ColorTable() const;

    // Reads a selector list from pos up to '{', ';' (outside strings) or the end, not consumed;
    // with end, up to end whatever stands before it.
    static void ReadSelectorList(std::string_view text, size_t& pos, CssStringList& selectors,
                                 size_t end = std::string::npos);

    css_rule_tag* root = nullptr;  // owned; null until text is first parsed
    std::string filePath;          // the file last loaded
    // The formatting bits (CssFormatFlags).
    int32_t flags = CSS_FORMAT_INDENT_PROPERTIES;
    CssFileForm fileForm;  // how the file was written; a save writes it so again
    const CssPropertyCatalog* catalog = nullptr;
    const CssColorList* colors = nullptr;
    // Where the document's arena takes its blocks and gives them back when it goes (shared by the
    // documents a reader reads one after another); null for the heap.
    std::shared_ptr<CssBlockPool> blockPool;
    // Not owned; once set, reading stops at the next statement and keeps what it has read.
    const std::atomic<bool>* cancel = nullptr;

private:
    struct Cursor {
        const std::string& text;
        size_t pos = 0;
        bool AtEnd() const { return pos >= text.size(); }
        // Whether the two characters of s stand at pos.
        bool At(const char* s) const {
            return pos + 2 <= text.size() && text[pos] == s[0] && text[pos + 1] == s[1];
        }
    };
    enum class Statement { kDone, kNestedAtBound };
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // With selectorEnd, the selector list ends there (on the block's '{').
    void ParseRule(css_rule_tag* parent, Cursor& c, size_t selectorEnd = std::string::npos);
    void ParseBlock(css_rule_tag* rule, Cursor& c);
    Statement ParseStatement(css_rule_tag* rule, Cursor& c);
    // With knownEnd, the value ends there (the stop of a scan that met no quoted string).
    bool ParseValue(css_attribute_tag* declaration, Cursor& c, size_t knownEnd = std::string::npos);
    void ParseComment(css_rule_tag* parent, Cursor& c);
    void ParseDisabled(const std::string& content, css_rule_tag* parent);
    // Appends the selector list read from pos (see ReadSelectorList) to the rule's.
    void ReadSelectors(css_rule_tag* rule, const std::string& text, size_t& pos, size_t end);
    // Calls item(begin, end) for each item of the selector list read as ReadSelectorList does.
    template <typename Sink>
    static void ScanSelectorList(std::string_view text, size_t& pos, size_t end, Sink&& item);
    // The arena the nodes are taken from, made when there is none.
    CssNodeArena& Arena();
    // Sets to text, kept in the arena when it does not fit in place.
    void BorrowText(CssString& to, std::string_view text);
    // The same for a declaration's name: a long one repeats ("-webkit-transition"), and its
    // copies share one text.
    void BorrowName(CssString& to, std::string_view text);

    std::shared_ptr<const CssPropertyCatalog> m_catalogTable;
    std::shared_ptr<const CssColorList> m_colorTable;
    std::vector<std::shared_ptr<const CssColorList>> m_earlierColorTables;
    int m_nesting = 0;
    // Room reused while reading: children of the blocks open at each depth, and selectors.
    std::vector<CssNodeList> m_childRoom;
    std::vector<std::pair<size_t, size_t>> m_selectorRoom;
    std::string m_textRoom;
    std::unordered_map<std::string_view, const char*> m_longNames;  // the texts in the arena
    // Holds the nodes read, with a reference each node holds too (see CssNodeArena).
    CssNodeArenaRef m_arena;
};

// Which reader takes disabled content.
enum class DisabledStatement { kComment, kRule, kDeclaration };
DisabledStatement ClassifyDisabledStatement(const char* text, size_t length);

// Replaces the rule's selectors by those read from text as a rule's are read (up to '{', ';' or
// the end).
void SetCssRuleSelectors(css_rule_tag* rule, std::string_view text);
