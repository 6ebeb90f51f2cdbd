#include "css/CCSSParser.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "css/CssWriter.h"

namespace {

// Drops a small vector's unused room; large ones keep it, as the copy would briefly hold both.
template <typename List>
void FitSmall(List& items) {
    if (items.capacity() != items.size() && items.capacity() <= 64)
        items.shrink_to_fit();
}

// Reads a whole file as bytes, a leading byte-order mark skipped; CR LF pairs become LF (a lone
// CR stays). form.crlf tells whether more of its lines ended CR LF than LF alone. The text is
// read into its one block and converted in place.
bool ReadCssFile(const std::string& path, std::string& text, CssFileForm& form) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    struct stat info {};
    const bool sized = ::fstat(::fileno(file), &info) == 0;
    if (sized && static_cast<uint64_t>(info.st_size) > CCSSParser::kMaxFileBytes) {
        std::fclose(file);
        return false;
    }
    if (sized && info.st_size > 0)
        text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= CCSSParser::kMaxFileBytes)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0 || text.size() > CCSSParser::kMaxFileBytes;
    std::fclose(file);
    if (failed)
        return false;
    const size_t n = text.size();
    form.bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    size_t i = form.bom ? 3 : 0;
    size_t out = 0, pairs = 0;
    while (i < n) {
        const char* cr = static_cast<const char*>(std::memchr(text.data() + i, '\r', n - i));
        const size_t stop = cr ? static_cast<size_t>(cr - text.data()) : n;
        if (out != i)
            std::memmove(&text[out], &text[i], stop - i);
        out += stop - i;
        i = stop;
        if (i < n) {
            if (i + 1 < n && text[i + 1] == '\n')
                ++pairs;  // the LF is kept with the next run
            else
                text[out++] = '\r';
            ++i;
        }
    }
    text.resize(out);
    const size_t lineFeeds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    form.crlf = pairs > lineFeeds - pairs;
    return true;
}

// Writes all of text to fd in the file's form: with crlf every LF that has no CR before it as
// CR LF, with bom after a byte-order mark.
bool WriteText(int fd, const std::string& text, const CssFileForm& form) {
    std::string converted;
    if (form.bom)
        converted = "\xEF\xBB\xBF";
    if (form.crlf) {
        converted.reserve(converted.size() + text.size() + text.size() / 16);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                converted += '\r';
            converted += text[i];
        }
    } else if (form.bom) {
        converted += text;
    }
    const std::string& out = form.crlf || form.bom ? converted : text;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

void TrimRange(std::string_view text, size_t& begin, size_t& end);

// Drops the escape that the end of the text cut short, and the blanks it leaves at the end.
void DropCutEscape(std::string& text, bool trim) {
    text.pop_back();
    size_t begin = 0, end = text.size();
    if (trim)
        TrimRange(text, begin, end);
    text.resize(begin == end ? 0 : end);
}

// A value that the end of the text ended: closes the comment, the string and the parentheses
// (and, in a custom property's value, the braces) left open, as CSS Syntax reads the end of a
// sheet. What is counted is what the value reader counts. An escape that the end cuts short is
// dropped (written before a ';' or '}' it would hide that).
void CloseOpenAtEnd(CssString& value, bool custom) {
    char quote = 0;
    bool cutEscape = false;
    bool openComment = false;  // one that the end closed
    int depth = 0;
    int braces = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote) {
            if (c == '\\') {
                cutEscape = ++i >= value.size();
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\\') {
            cutEscape = ++i >= value.size();
        } else if (depth == 0 && AtCssComment(value.view(), i)) {
            const size_t past = SkipCssComment(value.view(), i);
            openComment = value.view().compare(past - 2, 2, "*/") != 0 || past < i + 4;
            i = past - 1;
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (custom && depth == 0 && c == '{') {
            ++braces;
        } else if (custom && depth == 0 && c == '}' && braces > 0) {
            --braces;
        }
    }
    if (!quote && depth == 0 && braces == 0 && !openComment && !cutEscape)
        return;
    std::string closed(value.view());
    if (cutEscape)
        DropCutEscape(closed, !quote && depth == 0 && braces == 0);
    if (openComment)
        closed += "*/";
    if (quote)
        closed += quote;
    closed.append(static_cast<size_t>(depth), ')');
    closed.append(static_cast<size_t>(braces), '}');
    value = closed;
}

// How the end of the text left the last item of a selector list.
enum class ListEnd { kWhole, kOpenComment, kCutEscape };

// The last selector of a list that the end of the text cut: the comment it left open closed,
// as CSS reads the end of a sheet, or the escape it cut short dropped (written before the block
// it would hide the '{').
void CloseSelectorAtEnd(CssString& selector, ListEnd end) {
    std::string closed(selector.view());
    if (end == ListEnd::kOpenComment)
        closed += "*/";
    else if (!closed.empty())
        DropCutEscape(closed, true);
    selector = closed;
}

// From pos, the position of the first of ';', '}' and '{' outside quoted strings, comments and
// escapes (and, with parens, outside parentheses, and with kBraces also outside brace blocks,
// that close on the same line); npos when the text ends first, or when one is still open at the
// end of a line. Inside parentheses "/*" opens no comment: it may stand in an address.
template <bool kBraces>
size_t FindStopIn(const std::string& text, size_t pos, bool parens, bool& quoted) {
    char quote = 0;
    int depth = 0;
    int blocks = 0;  // stays 0 without kBraces
    int open = 0;    // parentheses open, counted without parens too: no comment is looked for in them
    for (size_t i = pos; i < text.size(); ++i) {
        if (!quote) {
            i = open > 0 ? FindCssMark<'"', '\'', '(', ')', '{', '}', ';', '\n', '\r', '\\'>(text, i)
                          : FindCssMark<'"', '\'', '(', ')', '{', '}', ';', '\n', '\r', '\\', '/'>(text, i);
            if (i == text.size())
                break;
        }
        const char c = text[i];
        if (quote) {
            if (c == '\\') {
                ++i;
            } else if ((c == '\n' || c == '\r') && (depth > 0 || blocks > 0)) {
                return std::string::npos;  // parentheses and blocks protect only within one line
            } else if (c == quote || c == '\n' || c == '\r') {
                quote = 0;
            }
            continue;
        }
        switch (c) {
            case '"':
            case '\'':
                quote = c;
                quoted = true;
                break;
            case '(':
                depth += parens;
                ++open;
                break;
            case ')':
                if (parens && depth > 0)
                    --depth;
                if (open > 0)
                    --open;
                break;
            case '{':
                if (kBraces && parens && depth == 0) {
                    ++blocks;
                    break;
                }
                if (depth == 0 && blocks == 0)
                    return i;
                break;
            case '}':
                if (kBraces && parens && depth == 0 && blocks > 0) {
                    --blocks;
                    break;
                }
                if (depth == 0 && blocks == 0)
                    return i;
                break;
            case ';':
                if (depth == 0 && blocks == 0)
                    return i;
                break;
            case '\n':
            case '\r':
                if (depth > 0 || blocks > 0)
                    return std::string::npos;  // parentheses and blocks protect only within one line
                break;
            case '\\':
                ++i;  // the escaped character is no mark
                break;
            case '/':
                if (open == 0 && AtCssComment(text, i))
                    i = SkipCssComment(text, i) - 1;
                break;
            default:
                break;
        }
    }
    return std::string::npos;
}

// quoted, when given, is set when a quoted string was opened before the stop.
size_t FindStop(const std::string& text, size_t pos, bool parens, bool braces = false,
                bool* quoted = nullptr) {
    bool opened = false;
    const size_t stop =
        braces ? FindStopIn<true>(text, pos, parens, opened) : FindStopIn<false>(text, pos, parens, opened);
    if (quoted)
        *quoted = opened;
    return stop;
}

// Whether a declaration's name is a custom property's ("--a").
bool IsCustomName(std::string_view name) {
    return name.size() >= 2 && name[0] == '-' && name[1] == '-';
}

// Nested disabled markers: only the outermost "[--" ... "--]" pairs become comment markers;
// deeper pairs are turned back when their own content is read. Outside them, what the writer
// escaped so that it reads as no marker is turned back too: "*\/", and the escaped hyphens of a
// run after a '[' or before a ']'.
std::string OuterMarkersToComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    char quote = 0;  // of a string outside the markers
    size_t i = 0;
    while (i < text.size()) {
        if (!quote && text.compare(i, 3, "[--") == 0) {
            out += depth == 0 ? "/*" : "[--";
            ++depth;
            i += 3;
        } else if (!quote && depth > 0 && text.compare(i, 3, "--]") == 0) {
            --depth;
            out += depth == 0 ? "*/" : "--]";
            i += 3;
        } else if (depth == 0 && text.compare(i, 2, "\\-") == 0) {
            size_t end = i;
            while (text.compare(end, 2, "\\-") == 0)
                end += 2;
            const bool marker =
                (!out.empty() && out.back() == '[') || (end < text.size() && text[end] == ']');
            for (; i < end; i += 2)
                out += marker ? "-" : "\\-";
        } else if (depth == 0 && text.compare(i, 3, "*\\/") == 0) {
            out += "*/";
            i += 3;
        } else {
            const char c = text[i++];
            out += c;
            if (depth > 0)
                continue;
            if (quote) {
                if (c == '\\' && i < text.size())
                    out += text[i++];
                else if (c == quote || c == '\n' || c == '\r')
                    quote = 0;
            } else if (IsQuote(c)) {
                quote = c;
            }
        }
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t k = 0;
    for (; prefix[k]; ++k) {
        if (k >= text.size())
            return false;
        char c = text[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[k])
            return false;
    }
    return true;
}

// About as many bytes as the nodes of a text take, a little more for dense minified sheets.
size_t ExpectedNodeBytes(const std::string& text) {
    return text.size() * 4;
}

// An upper bound of the items one block of text holds: its ends of statements and blocks, its
// comments, and one more.
size_t ItemBound(const std::string& text) {
    return CountCssMarks<';', '}', '/'>(text) + 1;
}

bool IsTrimmed(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Narrows [begin, end) of text to leave out the blanks that trimming removes at both ends.
void TrimRange(std::string_view text, size_t& begin, size_t& end) {
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    const size_t whole = end;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    if (end == whole || end == begin || text[end - 1] != '\\')
        return;
    // A blank that a backslash escapes is part of the text (as "Foo\ " is): it stays.
    size_t slashes = 0;
    while (end - slashes > begin && text[end - 1 - slashes] == '\\')
        ++slashes;
    if (slashes % 2 == 1)
        ++end;
}

}  // namespace

DisabledStatement ClassifyDisabledStatement(const char* text, size_t length) {
    const std::string_view s(text, length);
    size_t p = s.find_first_of("{;:}");
    if (p != std::string_view::npos && s[p] == '{') {
        size_t q = s.find_first_of("{;}", p + 1);
        if (q != std::string_view::npos && s[q] == ';')
            return DisabledStatement::kRule;
    }
    p = s.find_first_of(":;}<>");
    if (p != std::string_view::npos && s[p] == ':') {
        size_t q = s.find_first_of("{;}", p + 1);
        if (q == std::string_view::npos || s[q] == ';')
            return DisabledStatement::kDeclaration;
    }
    return DisabledStatement::kComment;
}

CCSSParser::~CCSSParser() {
    FreeDocument();
}

void CCSSParser::FreeDocument() {
    FreeCssNode(root);
    root = nullptr;
    m_arena.reset();
}

void CCSSParser::SetCatalog(std::shared_ptr<const CssPropertyCatalog> table) {
    catalog = table.get();
    m_catalogTable = std::move(table);
}

void CCSSParser::SetColors(std::shared_ptr<const CssColorList> table) {
    if (!root)
        m_earlierColorTables.clear();
    else if (m_colorTable && m_colorTable != table &&
             std::find(m_earlierColorTables.begin(), m_earlierColorTables.end(), m_colorTable) ==
                 m_earlierColorTables.end())
        m_earlierColorTables.push_back(m_colorTable);
    colors = table.get();
    m_colorTable = std::move(table);
}

std::shared_ptr<const CssPropertyCatalog> CCSSParser::CatalogTable() const {
    if (m_catalogTable.get() == catalog)
        return m_catalogTable;
    return std::shared_ptr<const CssPropertyCatalog>(std::shared_ptr<const CssPropertyCatalog>(), catalog);
}

std::shared_ptr<const CssColorList> CCSSParser::ColorTable() const {
    if (m_colorTable.get() == colors)
        return m_colorTable;
    for (const auto& table : m_earlierColorTables)
        if (table.get() == colors)
            return table;
    return std::shared_ptr<const CssColorList>(std::shared_ptr<const CssColorList>(), colors);
}

CssNodeArena& CCSSParser::Arena() {
    if (!m_arena)
        m_arena.reset(CssNodeArena::Create(blockPool));
    return *m_arena;
}

void CCSSParser::BorrowText(CssString& to, std::string_view text) {
    if (text.size() <= CssString::kInline)
        to.Borrow(text.data(), text.size());  // copied in place
    else
        to.Borrow(m_arena->CopyText(text), text.size());
}

void CCSSParser::BorrowName(CssString& to, std::string_view text) {
    if (text.size() <= CssString::kInline) {
        to.Borrow(text.data(), text.size());
        return;
    }
    auto at = m_longNames.find(text);
    if (at == m_longNames.end()) {
        // Keyed by the arena's copy: the text read may go before the parse ends.
        const char* copy = m_arena->CopyText(text);
        at = m_longNames.emplace(std::string_view(copy, text.size()), copy).first;
    }
    to.Borrow(at->second, text.size());
}

bool CCSSParser::LoadFile(const std::string& path, const CssColorList* colorList) {
    std::string text;
    CssFileForm form;
    if (!ReadCssFile(path, text, form)) {
        filePath.clear();
        return false;
    }
    filePath = path;
    fileForm = form;
    return Parse(colorList, text);
}

void CCSSParser::FormatDocument(std::string& out) const {
    out.clear();
    if (!root)
        return;
    CssFormatContext context;
    InitCssFormatContext(context, flags, root);
    AppendCssDocument(root, context, out);
    DestroyCssFormatContext(context);
}

bool CCSSParser::SaveFile(std::string* reason) const {
    if (filePath.empty() || !root) {
        if (reason)
            *reason = "the document is bound to no file";
        return false;
    }
    std::string text;
    FormatDocument(text);
    return WriteSheetFile(filePath, text, fileForm, reason);
}

bool CCSSParser::WriteSheetFile(const std::string& path, const std::string& text, const CssFileForm& form,
                                std::string* reason) {
    // On failure: the system's reason, and no temporary file left behind.
    std::string temp;
    auto fail = [&](int error) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        if (reason)
            *reason = std::strerror(error);
        return false;
    };
    const std::string folder = base::FindWritableTempFolder("CssTmp");
    if (!folder.empty())
        base::RemoveStaleTempFiles(folder);  // left by saves that were killed
    const int fd = base::CreateTempFile(folder, temp);
    if (fd < 0)
        return fail(errno);
    const bool written = WriteText(fd, text, form);
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written)
        error = errno;
    if (!written || error)
        return fail(error ? error : EIO);
    errno = 0;
    if (!base::ReplaceFileWithBackup(path, temp))
        return fail(errno ? errno : EIO);
    ::unlink(temp.c_str());
    return true;
}

bool CCSSParser::Parse(const CssColorList* colorList, const std::string& text) {
    colors = colorList;
    if (!root) {
        // A new tree: nodes of an earlier one (taken from the document) keep their own arena.
        m_arena.reset(CssNodeArena::Create(blockPool));
        m_arena->Expect(ExpectedNodeBytes(text));
        root = NewCssNode<css_rule_tag>(*m_arena);
    }
    ParseInto(text, root);
    return true;
}

void CCSSParser::ParseInto(const std::string& text, css_rule_tag* parent) {
    Arena().Expect(ExpectedNodeBytes(text));
    // Room for as many items as the text can hold, taken once: only what is filled is touched.
    if (parent->children.empty())
        parent->children.reserve(ItemBound(text));
    Cursor c{text};
    while (!c.AtEnd() && !Cancelled()) {
        SkipCssBlanks(text, c.pos);
        if (c.At("/*")) {
            ParseComment(parent, c);
        } else {
            ParseRule(parent, c);
        }
    }
    FitSmall(parent->children);
    m_childRoom = std::vector<CssNodeList>();
    m_selectorRoom = std::vector<std::pair<size_t, size_t>>();
    m_textRoom = std::string();
    m_longNames = std::unordered_map<std::string_view, const char*>();
}

void CCSSParser::ReadSelectorList(std::string_view text, size_t& pos, CssStringList& selectors, size_t end) {
    ScanSelectorList(text, pos, end, [&](size_t begin, size_t stop, ListEnd listEnd) {
        TrimRange(text, begin, stop);
        selectors.emplace_back(text.substr(begin, stop - begin));
        if (listEnd != ListEnd::kWhole)
            CloseSelectorAtEnd(selectors.back(), listEnd);
    });
}

void SetCssRuleSelectors(css_rule_tag* rule, std::string_view text) {
    rule->selectors.clear();
    size_t pos = 0;
    CCSSParser::ReadSelectorList(text, pos, rule->selectors);
}

template <typename Sink>
void CCSSParser::ScanSelectorList(std::string_view text, size_t& pos, size_t end, Sink&& item) {
    // Quoted strings (a line break ends one), comments and escapes keep their ',', '{' and ';';
    // a ',' inside parentheses or brackets, as in ":is(a, b)" or "[title='a,b']", does not split.
    char quote = 0;
    int depth = 0;
    ListEnd listEnd = ListEnd::kWhole;
    const size_t stop = std::min(end, text.size());
    const std::string_view scanned = text.substr(0, stop);
    size_t itemStart = pos;
    for (; pos < stop; ++pos) {
        if (!quote) {
            pos = FindCssMark<'{', ';', '"', '\'', '(', '[', ')', ']', ',', '/', '\\'>(scanned, pos);
            if (pos == stop)
                break;
        }
        const char ch = text[pos];
        if (quote) {
            if (ch == '\\') {
                // Cut short by the end inside a string, the escape is dropped as outside one.
                if (pos + 1 < stop)
                    ++pos;
                else
                    listEnd = ListEnd::kCutEscape;
                continue;
            }
            if (ch == quote || ch == '\n' || ch == '\r')
                quote = 0;
        } else if (ch == '\\') {
            if (pos + 1 < stop)
                ++pos;
            else
                listEnd = ListEnd::kCutEscape;
        } else if (ch == '/') {
            if (AtCssComment(scanned, pos)) {
                const size_t past = SkipCssComment(scanned, pos);
                if (past < pos + 4 || scanned.compare(past - 2, 2, "*/") != 0)
                    listEnd = ListEnd::kOpenComment;
                pos = past - 1;
            }
        } else if (end == std::string::npos && (ch == '{' || ch == ';')) {
            break;
        } else if (IsQuote(ch)) {
            quote = ch;
        } else if (ch == '(' || ch == '[') {
            ++depth;
        } else if ((ch == ')' || ch == ']') && depth > 0) {
            --depth;
        } else if (ch == ',' && depth == 0) {
            item(itemStart, pos, ListEnd::kWhole);
            itemStart = pos + 1;
        }
    }
    // The last item is told how the end of the text left it.
    if (pos > itemStart)
        item(itemStart, pos, pos == text.size() ? listEnd : ListEnd::kWhole);
}

void CCSSParser::ParseRule(css_rule_tag* parent, Cursor& c, size_t selectorEnd) {
    if (c.AtEnd())
        return;
    auto* rule = NewCssNode<css_rule_tag>(*m_arena);
    rule->parent = parent;
    parent->children.push_back(rule);
    ReadSelectors(rule, c.text, c.pos, selectorEnd);
    if (c.AtEnd() || c.text[c.pos] == ';') {
        rule->statement = 1;  // no block
        if (!c.AtEnd())
            ++c.pos;
        return;
    }
    ++c.pos;
    ParseBlock(rule, c);
}

void CCSSParser::ReadSelectors(css_rule_tag* rule, const std::string& text, size_t& pos, size_t end) {
    // The items' places gather in a list that keeps its room; the rule's list is sized once.
    m_selectorRoom.clear();
    ListEnd lastEnd = ListEnd::kWhole;
    ScanSelectorList(text, pos, end, [&](size_t begin, size_t stop, ListEnd listEnd) {
        TrimRange(text, begin, stop);
        m_selectorRoom.emplace_back(begin, stop);
        lastEnd = listEnd;
    });
    if (rule->selectors.capacity() == 0 && m_selectorRoom.size() > 1)  // a lone one goes in place
        rule->selectors.BorrowRoom(m_arena->TakeRoom(m_selectorRoom.size() * sizeof(CssString)),
                                   m_selectorRoom.size());
    else
        rule->selectors.reserve(rule->selectors.size() + m_selectorRoom.size());
    for (const auto& [begin, stop] : m_selectorRoom)
        BorrowText(rule->selectors.emplace_back(), std::string_view(text).substr(begin, stop - begin));
    if (lastEnd != ListEnd::kWhole)  // the end of the sheet cut the last one
        CloseSelectorAtEnd(rule->selectors.back(), lastEnd);
}

void CCSSParser::ParseBlock(css_rule_tag* rule, Cursor& c) {
    // The children gather in a vector of this depth that keeps its room, and move at the end to
    // one of their exact number: one allocation for a rule's children.
    const size_t depth = static_cast<size_t>(m_nesting);
    const bool gather = rule->children.empty();
    if (gather) {
        if (m_childRoom.size() <= depth)
            m_childRoom.resize(depth + 1);
        m_childRoom[depth].swap(rule->children);
    }
    ++m_nesting;
    // Blocks opened beyond the nesting bound: read as children of this rule, one after another.
    std::vector<css_rule_tag*> flat;
    css_rule_tag* current = rule;
    while (!c.AtEnd()) {
        if (Cancelled()) {
            c.pos = c.text.size();
            break;
        }
        if (c.text[c.pos] == '}') {
            ++c.pos;
            if (flat.empty())
                break;
            flat.pop_back();
            current = flat.empty() ? rule : flat.back();
            continue;
        }
        const size_t before = c.pos;
        if (ParseStatement(current, c) == Statement::kNestedAtBound) {
            auto* nested = NewCssNode<css_rule_tag>(*m_arena);
            nested->parent = rule;
            rule->children.push_back(nested);
            ReadSelectors(nested, c.text, c.pos, std::string::npos);
            if (c.AtEnd())
                break;
            if (c.text[c.pos++] == '{') {
                flat.push_back(nested);
                current = nested;
            }
        } else if (c.pos == before && !c.AtEnd() && c.text[c.pos] != '}') {
            ++c.pos;  // every step moves on
        }
    }
    // Records sized to what they hold: most of a sheet's memory is in them. A lone child lies in
    // the list's head; several take a heap block, not the arena's room: with nothing but arena
    // blocks in the heap, freeing a large document lets the heap hand its pages back to the
    // system, and the next read faults every one of them in anew.
    if (gather) {
        CssNodeList exact(rule->children.begin(), rule->children.end());
        exact.swap(rule->children);
        exact.clear();
        m_childRoom[depth].swap(exact);
    } else {
        FitSmall(rule->children);
    }
    --m_nesting;
}

CCSSParser::Statement CCSSParser::ParseStatement(css_rule_tag* rule, Cursor& c) {
    const std::string& text = c.text;
    if (!SkipCssBlanks(text, c.pos))
        return Statement::kDone;
    const size_t start = c.pos;
    if (c.At("/*")) {
        ParseComment(rule, c);
        return Statement::kDone;
    }
    if (text[start] == '@') {
        // An '@' rule inside a block: a nested block, or a statement up to ';' or '}'.
        size_t stop = FindStop(text, start, true);
        if (stop == std::string::npos)
            stop = FindStop(text, start, false);
        if (stop != std::string::npos && text[stop] == '{') {
            if (m_nesting >= kMaxNesting)
                return Statement::kNestedAtBound;
            ParseRule(rule, c, stop);
            return Statement::kDone;
        }
        const size_t end = stop == std::string::npos ? text.size() : stop;
        auto* statement = NewCssNode<css_rule_tag>(*m_arena);
        statement->statement = 1;
        statement->parent = rule;
        rule->children.push_back(statement);
        size_t at = start;
        ReadSelectors(statement, text, at, end);
        c.pos = end < text.size() && text[end] == ';' ? end + 1 : end;
        return Statement::kDone;
    }
    // The name runs from start to nameEnd, as read (quoted strings whole).
    size_t nameEnd = start;
    size_t selectorEnd = std::string::npos;
    size_t valueEnd = std::string::npos;  // where the value ends, when that is known already
    bool noValue = false;                 // a name that no ':' follows
    // Quoted strings (a line break ends one), comments and escapes hide ';', '}', '{' and ':'.
    char quote = 0;
    // Moves the cursor to the next of those marks outside them, or to the end.
    auto toMark = [&] {
        for (;;) {
            c.pos = FindCssMark<';', '}', '{', ':', '"', '\'', '/', '\\'>(text, c.pos);
            if (c.AtEnd())
                return;
            if (text[c.pos] == '\\')
                c.pos = std::min(c.pos + 2, text.size());
            else if (text[c.pos] == '/')
                c.pos = AtCssComment(text, c.pos) ? SkipCssComment(text, c.pos) : c.pos + 1;
            else
                return;
        }
    };
    while (true) {
        if (quote) {
            c.pos = std::min(FindCssMark<'"', '\'', '\\', '\n', '\r'>(text, c.pos), text.size() - 1);
        }
        const char ch = text[c.pos];
        if (!quote && (ch == ';' || ch == '}' || ch == '{')) {
            nameEnd = c.pos;
            break;
        }
        ++c.pos;
        if (quote) {
            if (ch == '\\' && !c.AtEnd()) {
                ++c.pos;
            } else if (ch == quote || ch == '\n' || ch == '\r') {
                quote = 0;
            }
        } else if (IsQuote(ch)) {
            quote = ch;
        } else if (ch == '\\' && !c.AtEnd()) {
            ++c.pos;
        } else if (ch == '/' && c.pos >= 1 && AtCssComment(text, c.pos - 1)) {
            c.pos = SkipCssComment(text, c.pos - 1);
        }
        if (!quote) {
            toMark();
        }
        nameEnd = c.pos;
        if (c.AtEnd())
            break;
        if (quote)
            continue;
        const char next = text[c.pos];
        if (next == ':') {
            // A custom property's value may hold blocks (as in "--a: {b: c}").
            const bool custom = nameEnd - start >= 2 && text[start] == '-' && text[start + 1] == '-';
            bool quoted = false;
            size_t stop = FindStop(text, c.pos + 1, true, custom, &quoted);
            // Without a quoted string the value reader stops where this did.
            if (stop != std::string::npos && text[stop] != '{' && !quoted)
                valueEnd = stop;
            if (stop == std::string::npos)
                stop = FindStop(text, c.pos + 1, false);  // unbalanced parentheses
            if (stop == std::string::npos || text[stop] != '{')
                break;  // a declaration; the end of the text ends the last one
            valueEnd = std::string::npos;
            // A selector such as "a:hover": it runs to that '{'.
            c.pos = stop;
            break;
        } else if (next == ';' || next == '}') {
            noValue = true;  // a name alone: its value, empty, ends at that mark
            break;
        }
    }
    if (!c.AtEnd() && text[c.pos] == '{')
        selectorEnd = c.pos;
    if (c.AtEnd())
        return Statement::kDone;
    size_t nameBegin = start;
    TrimRange(text, nameBegin, nameEnd);
    if (nameBegin == nameEnd && text[c.pos] != '{') {
        if (text[c.pos] == ';')
            ++c.pos;
        return Statement::kDone;
    }
    if (text[c.pos] == '{') {
        c.pos = start;
        if (m_nesting >= kMaxNesting)
            return Statement::kNestedAtBound;
        ParseRule(rule, c, selectorEnd);
        return Statement::kDone;
    }
    if (!noValue)
        ++c.pos;  // past the ':'
    auto* declaration = NewCssNode<css_attribute_tag>(*m_arena);
    BorrowName(declaration->name, std::string_view(text).substr(nameBegin, nameEnd - nameBegin));
    if (ParseValue(declaration, c, valueEnd)) {
        declaration->parent = rule;
        rule->children.push_back(declaration);
    } else {
        FreeCssNode(declaration);
    }
    return Statement::kDone;
}

bool CCSSParser::ParseValue(css_attribute_tag* declaration, Cursor& c, size_t knownEnd) {
    const std::string& text = c.text;
    const size_t start = c.pos;
    size_t end = start;  // the value runs from start to end
    // First with parentheses protecting ';' and '}' (within one line, as in a data URL), and
    // in a custom property's value brace blocks too; again without when they do not close in
    // time.
    const bool custom = IsCustomName(declaration->name);
    if (knownEnd != std::string::npos)
        end = c.pos = knownEnd;
    for (bool parens : {true, false}) {
        if (knownEnd != std::string::npos)
            break;
        c.pos = start;
        end = std::string::npos;
        char quote = 0;
        int depth = 0;
        int braces = 0;
        int open = 0;  // parentheses open, counted without parens too: no comment is looked for in them
        while (!c.AtEnd()) {
            if (!quote) {
                // Comments are looked for outside parentheses only, as in FindStopIn.
                c.pos =
                    open > 0
                        ? FindCssMark<';', '}', '{', '(', ')', '"', '\'', '\r', '\n', '\\'>(text, c.pos)
                        : FindCssMark<';', '}', '{', '(', ')', '"', '\'', '\r', '\n', '\\', '/'>(text, c.pos);
                if (c.AtEnd())
                    break;
            }
            const char ch = text[c.pos];
            if (!quote && ch == '\\') {
                c.pos = std::min(c.pos + 2, text.size());
                continue;
            }
            if (!quote && ch == '/') {
                c.pos = open == 0 && AtCssComment(text, c.pos) ? SkipCssComment(text, c.pos) : c.pos + 1;
                continue;
            }
            if (!quote && depth == 0 && braces == 0 && (ch == ';' || ch == '}'))
                break;
            if (!quote && (depth > 0 || braces > 0) && (ch == '\r' || ch == '\n'))
                break;  // parentheses and blocks protect only within one line
            if (quote && (ch == '\r' || ch == '\n')) {
                // A line break ends an open string and the value; reading resumes there,
                // or on a ';' that stands right before it.
                end = c.pos;
                size_t back = c.pos;
                while (back > start && IsCssBlank(text[back - 1]))
                    --back;
                if (back > start && text[back - 1] == ';')
                    c.pos = back - 1;
                break;
            }
            if (quote && ch == '\\' && c.pos + 1 < text.size()) {
                c.pos += 2;
                continue;
            }
            if (!quote && ch == '(') {
                ++open;
            } else if (!quote && ch == ')' && open > 0) {
                --open;
            }
            if (IsQuote(ch)) {
                if (!quote) {
                    quote = ch;
                } else if (ch == quote) {
                    quote = 0;
                }
            } else if (!quote && parens) {
                if (ch == '(') {
                    ++depth;
                } else if (ch == ')' && depth > 0) {
                    --depth;
                } else if (custom && depth == 0 && ch == '{') {
                    ++braces;
                } else if (custom && depth == 0 && ch == '}' && braces > 0) {
                    --braces;
                }
            }
            ++c.pos;
        }
        if (end == std::string::npos)
            end = c.pos;
        if (depth == 0 && braces == 0)
            break;
    }
    const bool atEnd = c.AtEnd();
    if (!atEnd && text[c.pos] == ';')
        ++c.pos;
    size_t begin = start;
    TrimRange(text, begin, end);
    BorrowText(declaration->value, std::string_view(text).substr(begin, end - begin));
    if (atEnd)
        CloseOpenAtEnd(declaration->value, custom);
    declaration->parts.Defer(colors);
    return true;
}

void CCSSParser::ParseComment(css_rule_tag* parent, Cursor& c) {
    const std::string& text = c.text;
    if (!c.At("/*"))
        return;
    const size_t bodyStart = c.pos + 2;
    const size_t close = text.find("*/", bodyStart);
    const size_t bodyEnd = close == std::string::npos ? text.size() : close;
    c.pos = close == std::string::npos ? text.size() : close + 2;

    size_t b = bodyStart, e = bodyEnd;
    while (b < e && text[b] == '*')
        ++b;
    while (e > b && text[e - 1] == '*')
        --e;
    // Each line trimmed, lines of only blanks kept empty, joined by CR LF.
    std::vector<std::string_view> lines;
    SplitCssText(std::string_view(text).substr(b, e - b), "\r\n", lines);
    // Room kept between comments; what a disabled comment reads is done with it first.
    std::string& body = m_textRoom;
    body.clear();
    body.reserve(e - b);
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t from = 0, to = lines[i].size();
        TrimRange(lines[i], from, to);
        if (i)
            body += "\r\n";
        body.append(lines[i], from, to - from);
    }
    base::Trim(body);
    uint8_t bang = 0;
    if (!body.empty() && body[0] == '!') {
        bang = 1;
        body.erase(0, 1);
        base::TrimLeft(body);
    }
    if (!StartsWithNoCase(body, "[disabled]") || m_nesting >= kMaxNesting) {
        auto* comment = NewCssNode<css_comment_tag>(*m_arena);
        BorrowText(comment->text, body);
        comment->bang = bang;
        comment->parent = parent;
        parent->children.push_back(comment);
        return;
    }
    // Lines that held only blanks are dropped too, so that what is written reads back the same.
    std::string content;
    content.reserve(body.size() - 10);
    for (size_t i = 10; i < body.size(); ++i) {
        if (body.compare(i, 2, "\r\n") == 0 && content.size() >= 2 &&
            content.compare(content.size() - 2, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        content += body[i];
    }
    ParseDisabled(OuterMarkersToComments(content), parent);
}

void CCSSParser::ParseDisabled(const std::string& content, css_rule_tag* parent) {
    ++m_nesting;
    css_rule_tag holder;
    Cursor c{content};
    while (SkipCssBlanks(content, c.pos)) {
        const size_t before = c.pos;
        // The statement reader takes every kind the classifier tells apart (rules, '@' rules,
        // declarations), and also rules it would call comments, with strings kept whole.
        if (c.At("/*")) {
            ParseComment(&holder, c);
        } else if (ParseStatement(&holder, c) == Statement::kNestedAtBound) {
            ParseRule(&holder, c);
        }
        if (c.pos == before)
            ++c.pos;  // a stray '}' or '{'
    }
    for (auto* child : holder.children) {
        child->parent = parent;
        if (child->type != CSS_NODE_COMMENT)
            child->enabled = 0;
        parent->children.push_back(child);
    }
    holder.children.clear();
    --m_nesting;
}
