// Whether one filter term matches a text, read piece by piece as the text is written, so that a
// value megabytes long is matched where it lies instead of being copied first.
//
// Each blank-separated word of the term must begin a word of the text (words of the text start
// after blanks and after '-', '.', '#', ':' and '['), case-insensitively and in order; the last
// term word may end inside a text word once it has two characters.
#pragma once

#include <cstddef>
#include <string_view>

class FilterTermMatcher {
public:
    // The term is read, not copied: it must outlive the matcher.
    explicit FilterTermMatcher(std::string_view term);

    // Starts again with a new text.
    void Restart();
    // The next piece of the text; nothing is read once the answer is known.
    void Feed(std::string_view piece);
    // The answer, the whole text fed.
    bool Finish() const;

private:
    enum class Mode {
        Lead,       // the text's leading blanks
        Top,        // at a place where a term word may begin
        Word,       // inside a term word that matches so far
        AfterWord,  // the separators after a whole term word
        Seps,       // separators where no term word began
        SkipWord,   // the rest of a text word that did not match
    };
    enum class Answer { Open, Yes, No };

    bool TermWordEnded() const;
    // The first place from t on in the term that is not a blank.
    size_t AfterTermBlanks(size_t t) const;

    std::string_view m_term;
    size_t m_t = 0;  // the next character of the term
    size_t m_w = 0;  // where the term word being matched began
    Mode m_mode = Mode::Lead;
    Answer m_answer = Answer::Open;
};
