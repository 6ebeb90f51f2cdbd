/*
 * Drives the property value editor of the grid. Parse reads the window text, splits it at
 * top-level commas into groups, breaks each group into numbered words and word sets, and matches
 * its tokens against the parameters of the property's largest catalogue form. AnalyseCaret then
 * finds the group, set and parameter under the caret, updates the signature tip and lets
 * ChooseHelper create, update or retire a unit, colour or keyword helper. Helpers and the
 * completion list write choices back through InsertChosenWord, which rewrites the text with
 * parsing suppressed and then parses once. Replaced helpers wait in m_retiredHelpers until the
 * next entry point, because they may still be running.
 */
#include "views/model/ValueEditModel.h"

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "views/model/TextCompare.h"
#include "views/model/ValueEditColourList.h"
#include "views/model/ValueEditKeywordList.h"
#include "views/model/ValueEditUnit.h"

namespace {

bool IsBlank(char c) {
    return IsCssBlank(c);
}

bool IsNumericKind(int32_t type) {
    // Type codes 5 to 16 inclusive count as one numeric family, so a token of one of these types
    // matches a pattern word of any other type in the same range.
    return type >= 5 && type <= 16;
}

bool IsColourFamily(int32_t type) {
    // Type codes 18 to 25 inclusive count as one colour family when tokens are matched to pattern
    // words.
    return type >= 18 && type <= 25;
}

std::string TrimmedLower(std::string text) {
    // For example " Solid\t" becomes "solid".
    base::Trim(text, " \t\r\n\v");
    return base::ToLowerCopy(std::move(text));
}

bool Contains(const std::vector<int>& matches, int parameter) {
    return std::find(matches.begin(), matches.end(), parameter) != matches.end();
}

// Whether a catalogue word of the types none, auto or inherit stands for a typed keyword.
bool MatchesSpecialWord(int32_t wordType, const css_attribute_part_tag& token) {
    // The comparison ignores case, so "AUTO" matches a catalogue word of the auto type; non-word
    // tokens never match.
    if (token.type != CSS_VALUE_WORD)
        return false;
    switch (wordType) {
        case CSS_VALUE_NONE:
            return EqualsNoCase(token.text, "none");
        case CSS_VALUE_AUTO:
            return EqualsNoCase(token.text, "auto");
        case CSS_VALUE_INHERIT:
            return EqualsNoCase(token.text, "inherit");
        default:
            return false;
    }
}

// The content of a quoted token; false when the token is not quoted.
bool QuotedContent(const std::string& text, std::string& content) {
    if (text.empty() || (text[0] != '"' && text[0] != '\''))
        return false;
    // An unclosed quote still counts as quoted: "'abc" gives "abc", and a lone quote character
    // gives empty content.
    const bool closed = text.size() >= 2 && text.back() == text[0];
    content = text.substr(1, text.size() - (closed ? 2 : 1));
    return true;
}

bool FirstWordType(const CssOption* parameter, int32_t& type) {
    // Reads the type of the first token of the first pattern. It is false for a null parameter,
    // for no patterns, or for an empty first pattern.
    if (!parameter || parameter->values.empty() || parameter->values[0]->tokens.empty())
        return false;
    type = parameter->values[0]->tokens[0]->type;
    return true;
}

}  // namespace

CCSSGridCtrlPropertyValueEditModel::CCSSGridCtrlPropertyValueEditModel(
    IValueEditHost& host, IValueEditWindow& window, IColourPicker* picker, const IClock& clock,
    std::vector<uint32_t> escapeChars, std::shared_ptr<const CssPropertyCatalog> catalogue,
    std::shared_ptr<const CssColorList> colours, std::string propertyName, EditPart editPart)
    : CCSSEscapeEditModel(host, std::move(escapeChars)),
      m_window(window),
      m_picker(picker),
      m_catalogue(std::move(catalogue)),
      m_colours(std::move(colours)),
      m_propertyName(std::move(propertyName)),
      m_editPart(editPart),
      m_completionTimer(clock, kCompletionDelay, [this] { RefilterCompletionList(); }) {}

CCSSGridCtrlPropertyValueEditModel::~CCSSGridCtrlPropertyValueEditModel() = default;

const CSS_GROUP* CCSSGridCtrlPropertyValueEditModel::CurrentGroup() const {
    // Gives null while no group is current (-1) or when the index is past the groups, for example
    // after a parse that produced fewer groups.
    return m_currentGroup >= 0 && m_currentGroup < static_cast<long>(m_groups.size())
               ? m_groups[m_currentGroup].get()
               : nullptr;
}

const WORD_SET* CCSSGridCtrlPropertyValueEditModel::CurrentWordSet() const {
    const CSS_GROUP* group = CurrentGroup();
    if (!group || m_currentSet < 0 || m_currentSet >= static_cast<long>(group->sets.size()))
        return nullptr;
    return &group->sets[m_currentSet];
}

bool CCSSGridCtrlPropertyValueEditModel::OnChar(uint32_t character) {
    // Helpers retired during the previous call are freed here, at the start of an entry point,
    // when none of them can still be running.
    ReleaseRetiredHelpers();
    const bool escaped = CCSSEscapeEditModel::OnChar(character);
    // The text is not parsed here. The flag lets CatchUpTyping parse it later, before a navigation
    // key acts on it.
    m_typedSinceParse = true;
    if (m_helper) {
        // OnControlUpdate can call back into the model and end with the helper replaced or
        // destroyed, so m_helper is checked again before the window is told.
        m_helper->OnControlUpdate();
        if (m_helper)
            m_window.HelperChanged(*m_helper, m_helperPosition);
    }
    // Each keystroke pushes the completion refilter back by kCompletionDelay.
    m_completionTimer.Restart();
    return escaped;
}

void CCSSGridCtrlPropertyValueEditModel::UpdateParse() {
    ReleaseRetiredHelpers();
    // The flag is cleared before parsing, so text parsed here is not parsed again by
    // CatchUpTyping.
    m_typedSinceParse = false;
    Parse();
    AnalyseCaret();
}

void CCSSGridCtrlPropertyValueEditModel::CatchUpTyping() {
    // The text is read again first: the completion list is filtered on it.
    const bool typed = m_typedSinceParse;
    if (typed)
        UpdateParse();
    // The pending timer is stopped and the list refiltered now, so a later timer expiry does not
    // refilter a second time.
    if (typed || m_completionTimer.IsArmed()) {
        m_completionTimer.Stop();
        RefilterCompletionList();
    }
    if (!typed)
        return;
    if (m_helper) {
        m_helper->OnControlUpdate();
        if (m_helper)
            m_window.HelperChanged(*m_helper, m_helperPosition);
    }
}

void CCSSGridCtrlPropertyValueEditModel::OnCaretMoved() {
    ReleaseRetiredHelpers();
    AnalyseCaret();
}

void CCSSGridCtrlPropertyValueEditModel::OnWindowDestroyed() {
    // The helper is retired and the tip hidden so that nothing refers to the window after it is
    // gone.
    m_hasWindow = false;
    DestroyHelper();
    if (m_tipVisible) {
        m_tipVisible = false;
        m_window.HideTip();
    }
}

void CCSSGridCtrlPropertyValueEditModel::ReleaseRetiredHelpers() {
    m_retiredHelpers.clear();
}

const CssPropertyOptionGroup* CCSSGridCtrlPropertyValueEditModel::LargestForm() const {
    // Picks the form with the most options. Ties go to the later form because of >=, so options
    // counts 2, 3, 3 choose the third. It is null when there is no catalogue or no entry for the
    // property.
    const CssPropertyDef* def = m_catalogue ? m_catalogue->FindCssPropertyDef(m_propertyName) : nullptr;
    if (!def)
        return nullptr;
    const CssPropertyOptionGroup* best = nullptr;
    for (const auto& form : def->groups)
        if (!best || form->options.size() >= best->options.size())
            best = form.get();
    return best;
}

void CCSSGridCtrlPropertyValueEditModel::Parse() {
    // While InsertChosenWord or NextWord is changing the window, callbacks that would reparse
    // half-updated text return here.
    if (m_suppress)
        return;
    m_currentSet = -1;
    const std::string text = m_window.GetText();
    if (text != m_text)
        m_text = text;
    // Only the value part is split and analysed; for other edit parts just the text is kept.
    if (m_editPart != kEditValue)
        return;
    m_groups.clear();
    m_currentGroup = -1;
    // The new generation makes AnalyseCaret rebuild the parameter names even if the caret stays in
    // the same group index.
    ++m_generation;
    // Commas inside parentheses (up to the next ')') or quotes do not split.
    size_t partStart = 0;
    char quote = 0;
    bool inParen = false;
    // Parentheses do not nest: the first ')' ends them. For example "a, rgb(1,2,3), 'x,y'" gives
    // the groups "a", " rgb(1,2,3)" and " 'x,y'", starting at 0, 2 and 14. A trailing comma leaves
    // an empty last group.
    for (size_t i = 0; i < m_text.size(); ++i) {
        const char c = m_text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (inParen) {
            if (c == ')')
                inParen = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            inParen = true;
        } else if (c == ',') {
            ParseGroup(m_text.substr(partStart, i - partStart), partStart);
            partStart = i + 1;
        }
    }
    ParseGroup(m_text.substr(partStart), partStart);
    // When no group reached the matching step, for example when every group was empty, the form is
    // still looked up here.
    if (!m_form)
        m_form = LargestForm();
}

void CCSSGridCtrlPropertyValueEditModel::ParseGroup(const std::string& part, size_t start) {
    m_groups.push_back(std::make_unique<CSS_GROUP>());
    CSS_GROUP& group = *m_groups.back();
    group.start = start;
    // Tokens are always produced. The word items, sets and matches below are only built when the
    // property has forms in the catalogue.
    TokenizeCssValue(part, group.tokens, m_colours.get());
    const CssPropertyDef* def = m_catalogue ? m_catalogue->FindCssPropertyDef(m_propertyName) : nullptr;
    if (!def || def->groups.empty())
        return;

    int nextNumber = 1;
    const size_t n = part.size();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlank(part[i]))
            ++i;
    };
    auto addItem = [&](std::string text, size_t from, size_t to, int number, bool quotedStart) {
        // Item offsets are stored relative to the whole text, by adding the group's start, so they
        // can index m_text directly.
        group.words.push_back(WORD_ITEM{std::move(text), start + from, start + to, number, quotedStart});
    };
    skipBlanks();
    while (i < n) {
        const char c = part[i];
        if (c == ',') {
            addItem(",", i, i + 1, nextNumber++, false);
            ++i;
        } else if (c == '"' || c == '\'') {
            size_t close = i + 1;
            while (close < n && part[close] != c && part[close] != '\n')
                ++close;
            if (close >= n || part[close] == '\n')
                return;  // unterminated: the rest of the part is not analysed
            const std::string content = part.substr(i + 1, close - i - 1);
            std::vector<std::pair<size_t, std::string>> words;  // offset in content, text
            for (size_t j = 0; j < content.size();) {
                while (j < content.size() && IsBlank(content[j]))
                    ++j;
                const size_t wordStart = j;
                while (j < content.size() && !IsBlank(content[j]))
                    ++j;
                if (j > wordStart)
                    words.emplace_back(wordStart,
                                       base::ToLowerCopy(content.substr(wordStart, j - wordStart)));
            }
            // Empty quotes still give one item with empty text, covering both quote characters.
            if (words.empty())
                words.emplace_back(0, std::string());
            const int number = nextNumber++;
            for (size_t k = 0; k < words.size(); ++k) {
                // Each word inside the quotes gets its own item, and all of them share one number.
                // The first item starts at the opening quote, and each item runs to the start of
                // the next word. For example, in 'a b' the items are "a" covering 0 to 3, flagged
                // as a quoted start, and "b" covering 3 to 5.
                const size_t from = k == 0 ? i : i + 1 + words[k].first;
                const size_t to = k + 1 < words.size() ? i + 1 + words[k + 1].first : close + 1;
                addItem(words[k].second, from, to, number, k == 0 && words.size() > 1);
            }
            i = close + 1;
        } else {
            size_t j = i;
            while (j < n) {
                const char ch = part[j];
                // An unquoted word runs through parentheses, or to the end when no ')' follows.
                // Blanks directly before a '(' are taken in as well, so "rgb (1, 2)" is one word.
                if (ch == '(') {
                    const size_t close = part.find(')', j);
                    j = close == std::string::npos ? n : close + 1;
                    continue;
                }
                if (IsBlank(ch)) {
                    size_t k = j;
                    while (k < n && IsBlank(part[k]))
                        ++k;
                    if (k < n && part[k] == '(') {
                        j = k;
                        continue;
                    }
                    break;
                }
                if (ch == ',')
                    break;
                ++j;
            }
            addItem(TrimmedLower(part.substr(i, j - i)), i, j, nextNumber++, false);
            i = j;
        }
        skipBlanks();
        if (i < n && part[i] == ',') {
            addItem(",", i, i + 1, nextNumber++, false);
            ++i;
            skipBlanks();
        }
    }
    if (group.words.empty())
        return;
    for (size_t k = 0; k < group.words.size(); ++k) {
        // Neighbouring items with the same number merge into one set. Each set records its first
        // item, its item count and its own position in sets. In "'a b' c" this gives one set of
        // two items and one set of one item.
        if (k > 0 && group.words[k].number == group.words[k - 1].number)
            ++group.sets.back().count;
        else
            group.sets.push_back(WORD_SET{k, 1, group.sets.size()});
    }
    group.end = group.words.back().end;
    m_form = LargestForm();
    if (!m_form)
        return;
    for (size_t a = 0; a < group.tokens.size(); ++a)
        group.matches.push_back(MatchToken(group, a));
}

int CCSSGridCtrlPropertyValueEditModel::MatchToken(const CSS_GROUP& group, size_t a) const {
    const auto& tokens = group.tokens;
    // Parameters are tried in form order and patterns in catalogue order, and the first full match
    // wins. The pattern is compared token by token against the tokens starting at position a.
    for (size_t p = 0; p < m_form->options.size(); ++p) {
        const CssOption* parameter = m_form->options[p];
        if (!parameter || Contains(group.matches, static_cast<int>(p)))
            continue;
        for (const auto& pattern : parameter->values) {
            const size_t n = pattern->tokens.size();
            if (n == 0)
                continue;
            bool all = true;
            for (size_t j = 0; j < n; ++j) {
                if (a + j >= tokens.size()) {
                    all = false;
                    break;
                }
                const css_attribute_part_tag& token = *tokens[a + j];
                const css_attribute_part_tag& word = *pattern->tokens[j];
                std::string content;
                if (QuotedContent(token.text, content)) {
                    // A quoted string matches only a keyword, or keywords, that equal it.
                    std::string joined;
                    bool keywords = true;
                    for (size_t k = j; k < n && keywords; ++k) {
                        keywords = pattern->tokens[k]->type == CSS_VALUE_WORD;
                        joined += (k > j ? " " : "") + pattern->tokens[k]->text;
                    }
                    if (word.type == CSS_VALUE_WORD &&
                        (EqualsNoCase(content, word.text) || (keywords && EqualsNoCase(content, joined))))
                        return static_cast<int>(p);
                    all = false;
                    continue;
                }
                if (tokens.size() < a + n) {
                    all = false;
                    continue;
                }
                if (word.type == CSS_VALUE_WORD) {
                    // When the token has an argument, it is compared instead of the text.
                    const std::string& compared = token.arg.empty() ? token.text : token.arg;
                    if (token.type != CSS_VALUE_WORD || !EqualsNoCase(compared, word.text))
                        all = false;
                    continue;
                }
                // A non-keyword pattern word also accepts the special words none, auto and
                // inherit, and any type in the same numeric or colour family.
                const bool matched = token.type == word.type || MatchesSpecialWord(word.type, token) ||
                                     (IsNumericKind(token.type) && IsNumericKind(word.type)) ||
                                     (IsColourFamily(token.type) && IsColourFamily(word.type));
                if (!matched) {
                    all = false;
                    break;
                }
            }
            if (all)
                return static_cast<int>(p);
        }
    }
    return -1;
}

void CCSSGridCtrlPropertyValueEditModel::RebuildParameterNames(const CSS_GROUP& group) {
    const std::string prefix = m_propertyName + "-";
    auto strip = [&](const std::string& name) {
        // Names lose the property prefix, so for property "border" the option "border-width" is
        // shown as "width".
        return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
    };
    m_parameterNames.clear();
    // Matched parameters come first, in token order, and the unmatched ones follow in form order.
    // The tip's parameter index therefore lines up with the set index.
    for (int m : group.matches)
        if (m >= 0 && m < static_cast<int>(m_form->optionNames.size()))
            m_parameterNames.push_back(strip(m_form->optionNames[m]));
    for (size_t p = 0; p < m_form->optionNames.size(); ++p)
        if (!Contains(group.matches, static_cast<int>(p)))
            m_parameterNames.push_back(strip(m_form->optionNames[p]));
    m_tip.SetSignature(m_propertyName, m_parameterNames);
}

void CCSSGridCtrlPropertyValueEditModel::AnalyseCaret() {
    // Nothing is analysed while a rewrite is suppressed, without a form, or outside the value
    // part.
    if (m_suppress || !m_form || m_editPart != kEditValue)
        return;
    const size_t n = m_text.size();
    const size_t c = std::min(m_window.GetCaret(), n);

    // Current group; the names follow the group of the latest parse.
    long groupIndex = -1;
    // The current group is the last one starting at or before the caret. With no groups it is -1,
    // and the helper and tip are removed.
    for (size_t g = 0; g < m_groups.size(); ++g)
        if (m_groups[g]->start <= c)
            groupIndex = static_cast<long>(g);
    m_currentGroup = groupIndex;
    const CSS_GROUP* group = CurrentGroup();
    if (group) {
        // Names are rebuilt only after a new parse or a move to another group, not on every caret
        // move.
        if (m_namesGeneration != m_generation || m_namesGroup != groupIndex) {
            RebuildParameterNames(*group);
            m_namesGeneration = m_generation;
            m_namesGroup = groupIndex;
        }
    } else {
        DestroyHelper();
        if (m_tipVisible) {
            m_tipVisible = false;
            m_window.HideTip();
        }
    }

    // Caret word.
    m_currentSet = -1;
    size_t p = 0;
    if (group) {
        p = c;
        // A caret resting on the blank just after a word belongs to that word. For example, in
        // "10px solid" a caret at 4 walks back to 0. Otherwise leading blanks are skipped forward.
        if (c > 0 && c < n && IsBlank(m_text[c]) && !IsBlank(m_text[c - 1])) {
            while (p > 0 && !IsBlank(m_text[p - 1]))
                --p;
        } else {
            while (p < n && IsBlank(m_text[p]))
                ++p;
        }
        if (p >= n)
            p = c;
        // With the caret in trailing blanks no set is chosen, and m_currentSet stays -1. For
        // example, "10px  " with the caret at 6 keeps p at 6.
        const bool inTrailingBlanks = p > 0 && IsBlank(m_text[p - 1]) && (p >= n || IsBlank(m_text[p]));
        if (!inTrailingBlanks) {
            if (group->sets.empty()) {
                p = 0;
            } else {
                size_t found = 0;
                // The chosen set is the last one whose first item starts at or before p. m_caret
                // then moves to that set's start, which GetCaretText and PlaceTip both use.
                for (const auto& set : group->sets)
                    if (group->words[set.firstItem].start <= p)
                        found = set.index;
                m_currentSet = static_cast<long>(found);
                p = group->words[group->sets[found].firstItem].start;
            }
        }
        while (p < n && IsBlank(m_text[p]))
            ++p;
    }
    m_caret = static_cast<long>(p);

    // Current parameter.
    const WORD_SET* set = CurrentWordSet();
    if (set && set->index < group->matches.size()) {
        const int m = group->matches[set->index];
        if (m >= 0) {
            m_currentParameter = m_form->options[m];
        } else if (m_currentParameter) {
            m_currentParameter = nullptr;
            const size_t limit = std::min(group->matches.size(), m_form->options.size());
            for (size_t q = 0; q < limit && !m_currentParameter; ++q)
                if (!Contains(group->matches, static_cast<int>(q)))
                    m_currentParameter = m_form->options[q];
        }
    } else if (group) {
        m_currentParameter = nullptr;
        m_keptParameter = -1;
        // With no word under the caret, the first unmatched parameter is offered. Its index is
        // kept so that the tip can still highlight it.
        for (size_t q = 0; q < m_form->options.size() && !m_currentParameter; ++q) {
            if (!Contains(group->matches, static_cast<int>(q))) {
                m_currentParameter = m_form->options[q];
                m_keptParameter = static_cast<int>(q);
            }
        }
    }

    PlaceTip();
    ChooseHelper();

    // The tip is shown only for two or more parameter names. It highlights the current set's
    // index, or else the kept parameter.
    if (m_parameterNames.size() < 2) {
        if (m_tipVisible) {
            m_tipVisible = false;
            m_window.HideTip();
        }
    } else {
        const WORD_SET* current = CurrentWordSet();
        m_tip.SetCurrentParameter(current ? static_cast<int>(current->index) : m_keptParameter);
        m_tipVisible = true;
        m_window.ShowTip(m_tip, m_tipPosition);
    }
}

void CCSSGridCtrlPropertyValueEditModel::PlaceTip() {
    const int nameColumn = m_host.NameColumnWidth();
    const ViewRect row = m_host.EditedRowRect();
    const int caretX = m_window.TextWidth(m_text.substr(0, static_cast<size_t>(std::max(m_caret, 0L))));
    // The helper opens below the edited row, 4 pixels right of the caret word's start, measured
    // from the end of the name column.
    m_helperPosition = ViewPoint{nameColumn + caretX + 4, row.bottom};
    const WORD_SET* set = CurrentWordSet();
    // The tip moves left by the widths of the property name and " (names before the current one)",
    // so the current name lands above the word. For example, at set index 2 the lead is " (width,
    // style)". Without a set the previous position is kept.
    if (set && set->index < m_parameterNames.size()) {
        std::string lead = " (";
        for (size_t k = 0; k < set->index; ++k)
            lead += (k > 0 ? ", " : "") + m_parameterNames[k];
        lead += ")";
        m_tipPosition =
            ViewPoint{nameColumn + caretX - m_window.TextWidth(lead) - m_window.TextWidth(m_propertyName) + 4,
                      row.top - m_window.TextHeight(lead) - 4};
    }
}

void CCSSGridCtrlPropertyValueEditModel::DestroyHelper() {
    if (!m_helper)
        return;
    // The window is told first so that it drops its view of the helper before the helper is
    // retired.
    m_window.HelperDestroyed(*m_helper);
    // It may be running one of its own actions: freed later.
    m_retiredHelpers.push_back(std::move(m_helper));
}

template <class T>
T* CCSSGridCtrlPropertyValueEditModel::HelperAs(IValueHelper::Kind kind) {
    // The static_cast relies on each helper reporting the Kind of its own class.
    return m_helper && m_helper->GetKind() == kind ? static_cast<T*>(m_helper.get()) : nullptr;
}

void CCSSGridCtrlPropertyValueEditModel::ChooseHelper() {
    const CSS_GROUP* group = CurrentGroup();
    const WORD_SET* set = CurrentWordSet();
    int32_t type = 0;
    std::string text;
    if (m_currentParameter && set) {
        // The type comes from the token at the set's index, and the text is the set's lowercased
        // words joined with spaces. When the set is past the tokens, the parameter's first pattern
        // gives the type.
        if (set->index < group->tokens.size()) {
            type = group->tokens[set->index]->type;
            for (size_t k = 0; k < set->count; ++k)
                text += (k > 0 ? " " : "") + group->words[set->firstItem + k].text;
        } else if (!FirstWordType(m_currentParameter, type)) {
            DestroyHelper();
            return;
        }
    } else {
        const CssPropertyOptionGroup* form = LargestForm();
        // Without a parameter or a set, the first option of the largest form is used. This needs
        // an option with patterns, and a non-empty first word if a set exists. m_form is replaced
        // by that form.
        const bool usable = form && !form->options.empty() && form->options[0] &&
                            !form->options[0]->values.empty() &&
                            (!set || !group->words[set->firstItem].text.empty());
        if (!usable) {
            DestroyHelper();
            return;
        }
        m_form = form;
        if (!m_currentParameter)
            m_currentParameter = form->options[0];
        if (!FirstWordType(m_currentParameter, type)) {
            DestroyHelper();
            return;
        }
    }

    // Where the parameter takes neither keywords nor urls, a word is treated as a colour when the
    // colour table finds it. Otherwise it is treated as transparent when "transparent" starts with
    // it, so "tra" gives the transparent type.
    if (type == CSS_VALUE_WORD && !ParameterAccepts(m_currentParameter, CSS_VALUE_WORD) &&
        !ParameterAccepts(m_currentParameter, CSS_VALUE_URL)) {
        if (FindCssColor(m_colours.get(), text, false))
            type = CSS_VALUE_NAMED_COLOR;
        else if (StartsWithNoCase("transparent", text))
            type = CSS_VALUE_TRANSPARENT;
    }

    bool created = false;
    auto replaceWith = [&](std::unique_ptr<IValueHelper> helper) {
        DestroyHelper();
        m_helper = std::move(helper);
        created = true;
    };
    if (type >= CSS_VALUE_NUMBER && type <= CSS_VALUE_PX) {
        // An existing unit helper is kept and only given the new unit type, so a change between
        // numeric units does not recreate it.
        auto* unit = HelperAs<CCSSGridCtrlPropertyCtrlUnitModel>(IValueHelper::Kind::Unit);
        if (!unit) {
            auto fresh = std::make_unique<CCSSGridCtrlPropertyCtrlUnitModel>(*this);
            unit = fresh.get();
            replaceWith(std::move(fresh));
        }
        unit->SetUnitType(type);
    } else if (type == CSS_VALUE_URL) {
        DestroyHelper();
    } else if (type >= CSS_VALUE_COLOR && type <= CSS_VALUE_NAMED_COLOR) {
        uint32_t colour = 0;
        if (type == CSS_VALUE_NAMED_COLOR) {
            // A named colour is looked up first with true and then with false. It is 0 when
            // neither lookup finds it; other colour types are parsed from the caret text.
            const CssColorEntry* entry = FindCssColor(m_colours.get(), text, true);
            if (!entry)
                entry = FindCssColor(m_colours.get(), text, false);
            colour = entry ? static_cast<uint32_t>(entry->color) : 0;
        } else {
            colour = ParseCssColor(GetCaretText());
        }
        auto* list = HelperAs<CCSSGridCtrlPropertyCtrlColorModel>(IValueHelper::Kind::Colour);
        // The colour helper is built once with the picker, the table, the parameter and the grid's
        // document colours. Later calls only change its colour and selection.
        if (!list) {
            auto fresh = std::make_unique<CCSSGridCtrlPropertyCtrlColorModel>(
                *this, m_picker, m_colours, m_currentParameter, m_host.DocumentColours(m_colours));
            list = fresh.get();
            replaceWith(std::move(fresh));
        }
        list->SetCurrentColour(colour);
        if (!text.empty())
            list->SetSelection(list->FindPrefix(text));
    } else if (type == CSS_VALUE_WORD) {
        auto* list = HelperAs<CCSSGridCtrlPropertyCtrlListBoxModel>(IValueHelper::Kind::Keyword);
        if (!list) {
            auto fresh = std::make_unique<CCSSGridCtrlPropertyCtrlListBoxModel>(*this);
            list = fresh.get();
            replaceWith(std::move(fresh));
        }
        // The keyword list is refilled only when the parameter changes, which keeps its entries
        // across caret moves within one parameter.
        if (list->FilledFor() != m_currentParameter)
            list->Fill(m_currentParameter);
        list->SelectPrefix(text);
    }
    // Any other type leaves the current helper in place, and it is reported as changed.
    if (!m_helper)
        return;
    if (created)
        m_window.HelperCreated(*m_helper, m_helperPosition);
    else
        m_window.HelperChanged(*m_helper, m_helperPosition);
}

std::string CCSSGridCtrlPropertyValueEditModel::GetCaretText() const {
    if (m_caret < 0)
        return std::string();
    // Returns the text from the caret word's start to the end. For example, "red 10px" with
    // m_caret 4 gives "10px".
    return m_text.substr(std::min(static_cast<size_t>(m_caret), m_text.size()));
}

void CCSSGridCtrlPropertyValueEditModel::InsertChosenWord(const std::string& chosen) {
    std::string word = chosen;
    // A chosen text with blanks, not already quoted, is wrapped in double quotes. For example,
    // small caps becomes "small caps".
    if (!word.empty() && word[0] != '"' && word.find_first_of(" \t") != std::string::npos)
        word = "\"" + word + "\"";
    const CSS_GROUP* group = CurrentGroup();
    const WORD_SET* set = CurrentWordSet();
    const bool hadSet = set != nullptr;
    // While the flag is set, Parse and AnalyseCaret return early on window callbacks, so the text
    // is parsed just once after the change.
    m_suppress = true;
    if (m_caret < 0) {
        m_window.SetText(word);
        m_window.SetCaret(word.size());
    } else if (set) {
        // The set's span is replaced and the caret placed at its start. For example, in "10px
        // solid red" choosing dashed for "solid" replaces 5 to 10 and gives "10px dashed red".
        const size_t from = group->words[set->firstItem].start;
        const size_t to = std::min(group->words[set->firstItem + set->count - 1].end, m_text.size());
        std::string text = m_text;
        text.replace(from, to - from, word);
        m_window.SetText(text);
        m_window.SetCaret(from);
    } else {
        std::string text = m_text;
        // With no word under the caret, the choice is appended after one space, replacing any
        // trailing blanks.
        base::TrimRight(text, " \t\r\n\v");
        text += " " + word;
        m_window.SetText(text);
        m_window.SetCaret(text.size());
    }
    m_suppress = false;
    Parse();
    AnalyseCaret();
    // Focus returns to the editor only when a word was replaced.
    if (hadSet)
        m_window.TakeFocus();
}

bool CCSSGridCtrlPropertyValueEditModel::NextWord(bool /*fromEnter: both callers move alike*/) {
    const CSS_GROUP* group = CurrentGroup();
    const WORD_SET* set = CurrentWordSet();
    // No move is made without a set, on the last set, without a caret, or with the caret at the
    // end of the text.
    if (!set || set->index + 1 >= group->sets.size() || m_caret < 0 ||
        static_cast<size_t>(m_caret) >= m_text.size())
        return false;
    // The caret goes past the later of its own position and the set's end, then past any blanks.
    // For example, "10px solid" with the caret at 0 moves to 5.
    size_t p = std::max(static_cast<size_t>(m_caret), group->words[set->firstItem + set->count - 1].end);
    while (p < m_text.size() && IsBlank(m_text[p]))
        ++p;
    m_suppress = true;
    m_window.SetCaret(p);
    m_suppress = false;
    AnalyseCaret();
    return true;
}

void CCSSGridCtrlPropertyValueEditModel::AcceptHelper() {
    ReleaseRetiredHelpers();
    // An open completion list takes the accept before the helper.
    if (m_completion) {
        m_completion->OnAcceptSelection();
        if (m_completion)
            m_window.CompletionChanged(*m_completion);
    } else if (m_helper) {
        m_helper->OnAcceptSelection();
        if (m_helper)
            m_window.HelperChanged(*m_helper, m_helperPosition);
    }
}

bool CCSSGridCtrlPropertyValueEditModel::NavigateHelper(int direction) {
    CatchUpTyping();  // moves on from the entry that follows the text as it is now
    ReleaseRetiredHelpers();
    if (m_completion) {
        // With a completion list open the key is always consumed. Otherwise the helper's own
        // result says whether it moved.
        m_completion->OnNav(direction);
        m_window.CompletionChanged(*m_completion);
        return true;
    }
    if (m_caret < 0 || !m_helper)
        return false;
    const bool moved = m_helper->OnNav(direction);
    if (m_helper)
        m_window.HelperChanged(*m_helper, m_helperPosition);
    return moved;
}

void CCSSGridCtrlPropertyValueEditModel::ShowCompletionList() {
    ReleaseRetiredHelpers();
    // The list is created once, and its selection changes come back through OnAutocompleteChanged.
    if (!m_completion)
        m_completion = std::make_unique<CAutoCompleteListBoxModel>([this] { OnAutocompleteChanged(); });
    Parse();
    AnalyseCaret();
    RefilterCompletionList();
}

void CCSSGridCtrlPropertyValueEditModel::ShowPropertyNames() {
    std::vector<std::string> names;
    if (m_catalogue)
        m_catalogue->ListCssPropertyNames(names);
    ShowCompletionList();
    // The names are added after ShowCompletionList's own filtering, so the list is filtered again
    // to include them.
    if (m_completion)
        m_completion->AddNames(names);
    RefilterCompletionList();
}

void CCSSGridCtrlPropertyValueEditModel::RefilterCompletionList() {
    if (!m_completion)
        return;
    // The filter uses the whole text, not just the caret word.
    m_completion->Filter(m_text);
    m_window.CompletionChanged(*m_completion);
}

void CCSSGridCtrlPropertyValueEditModel::OnAutocompleteChanged() {
    if (!m_completion)
        return;
    const std::string selected = m_completion->SelectedText();
    // An empty selection is ignored; any other is written into the text as a chosen word.
    if (!selected.empty())
        InsertChosenWord(selected);
}
