#include "views/model/FilterTermMatcher.h"

#include <cctype>

#include "css/CssString.h"
#include "css/CssValueTokens.h"

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The blanks of IsCssBlank and the separators that start a text word, looked up in one table:
// the text's long words are skipped by this test alone.
constexpr CssCharSet kSepsOrBlanks("-.#:[ \t\n\v\r");

bool IsSepOrBlank(char c) {
    return kSepsOrBlanks(c);
}

bool IsBlank(char c) {
    return IsCssBlank(c);
}

}  // namespace

FilterTermMatcher::FilterTermMatcher(std::string_view term) : m_term(term) {
    Restart();
}

void FilterTermMatcher::Restart() {
    m_t = 0;
    m_w = 0;
    m_mode = Mode::Lead;
    m_answer = m_term.empty() ? Answer::Yes : Answer::Open;
}

bool FilterTermMatcher::TermWordEnded() const {
    return m_t >= m_term.size() || IsBlank(m_term[m_t]);
}

size_t FilterTermMatcher::AfterTermBlanks(size_t t) const {
    while (t < m_term.size() && IsBlank(m_term[t]))
        ++t;
    return t;
}

void FilterTermMatcher::Feed(std::string_view piece) {
    const size_t n = piece.size();
    size_t s = 0;
    // At Top the term word starts afresh (m_t == m_w) and has characters left.
    while (m_answer == Answer::Open && s < n) {
        const char c = piece[s];
        switch (m_mode) {
            case Mode::Lead:
                while (s < n && IsBlank(piece[s]))
                    ++s;
                if (s < n)
                    m_mode = Mode::Top;
                break;
            case Mode::Top:
                if (Upper(c) == Upper(m_term[m_t])) {
                    m_mode = Mode::Word;
                } else {
                    m_mode = IsSepOrBlank(c) ? Mode::Seps : Mode::SkipWord;
                    ++s;
                }
                break;
            case Mode::Word:
                if (!TermWordEnded() && Upper(c) == Upper(m_term[m_t])) {
                    ++m_t;
                    ++s;
                } else if (!TermWordEnded()) {
                    // The text word left the term word: the term word starts again here.
                    m_t = m_w;
                    m_mode = Mode::Top;
                } else if (IsSepOrBlank(c)) {
                    m_t = AfterTermBlanks(m_t);
                    m_w = m_t;
                    if (m_t >= m_term.size())
                        m_answer = Answer::Yes;
                    m_mode = Mode::AfterWord;
                } else {
                    // The term word ended inside a text word: only the last may, two characters long.
                    const bool last = AfterTermBlanks(m_t) >= m_term.size();
                    m_answer = last && m_t - m_w >= 2 ? Answer::Yes : Answer::No;
                }
                break;
            case Mode::AfterWord:
            case Mode::Seps:
                while (s < n && IsSepOrBlank(piece[s]))
                    ++s;
                if (s < n)
                    m_mode = Mode::Top;
                break;
            case Mode::SkipWord:
                while (s < n && !IsSepOrBlank(piece[s]))
                    ++s;
                if (s < n) {
                    // The separator that ends the word is passed unless the term word begins with it.
                    if (piece[s] != m_term[m_t])
                        ++s;
                    m_mode = Mode::Top;
                }
                break;
        }
    }
}

bool FilterTermMatcher::Finish() const {
    if (m_answer != Answer::Open)
        return m_answer == Answer::Yes;
    // The text ended where a term word did: it matched if that word was the last.
    return m_mode == Mode::Word && TermWordEnded() && AfterTermBlanks(m_t) >= m_term.size();
}
