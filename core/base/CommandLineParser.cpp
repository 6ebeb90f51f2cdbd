/*
 * Parses command-line text left to right, one blank-separated token at a time: a token matching a
 * declaration becomes a result, anything else a free argument. Declarations match exactly first
 * and then by prefix, so a value may be glued to the name; otherwise the value is the next,
 * possibly quoted, token. Values are checked against the declared type, and a repeat, a missing
 * value or an unknown glued suffix throws, keeping the results parsed before it.
 */
#include "core/base/CommandLineParser.h"

#include <cstdlib>

#include "core/base/StringHelpers.h"

using base::ToLowerCopy;
using base::Trim;

namespace {

// The parser's blank is the space character alone; tabs are ordinary characters.
void TrimBlanks(std::string& text) {
    Trim(text, " ");
}

// Removes every '"' from the start and every '"' from the end.
std::string Unquote(std::string text) {
    Trim(text, "\"");
    return text;
}

// The text up to its first blank, or the whole text.
std::string PlainToken(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// A text that begins with '"' runs up to and including the next '"' (the whole text without one);
// otherwise the plain token. A back slash is an ordinary character.
std::string QuotedToken(const std::string& text) {
    if (text.empty() || text[0] != '"')
        return PlainToken(text);
    const size_t close = text.find('"', 1);
    return close == std::string::npos ? text : text.substr(0, close + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return ToLowerCopy(a) == ToLowerCopy(b);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool CCommandLineParser::AddParameter(const CCommandLineParameter& declaration) {
    if (static_cast<int>(m_declarations.size()) >= kMaxParameters)
        return false;
    m_declarations.push_back(declaration);
    // Only results carry a value, so a declaration's value is dropped.
    m_declarations.back().value.clear();
    return true;
}

const CCommandLineParameter* CCommandLineParser::FindDeclaration(const std::string& token) const {
    // Exact names win over prefixes: with "-c" and "-config" declared, "-config" finds itself,
    // while "-configx.ini" goes to the first declaration, in the order added, that prefixes it.
    for (const CCommandLineParameter& declaration : m_declarations)
        if (EqualsNoCase(declaration.name, token))
            return &declaration;
    for (const CCommandLineParameter& declaration : m_declarations)
        if (StartsWithNoCase(token, declaration.name))
            return &declaration;
    return nullptr;
}

bool CCommandLineParser::CheckType(const std::string& value, int type) {
    switch (type) {
        case CCommandLineParameter::kAnyText:
        case CCommandLineParameter::kText:
            return true;
        case CCommandLineParameter::kInteger: {
            std::string trimmed = value;
            TrimBlanks(trimmed);
            // Accepts "0" or any text strtoll reads as non-zero, e.g. "42" or "7abc"; "abc" and
            // "00" read as 0 and are refused.
            return trimmed == "0" || std::strtoll(value.c_str(), nullptr, 10) != 0;
        }
        case CCommandLineParameter::kBoolean: {
            const std::string lower = ToLowerCopy(value);
            // The words compare without regard to case, the digits exactly.
            return lower == "yes" || lower == "no" || lower == "true" || lower == "false" || value == "1" ||
                   value == "0";
        }
        default:
            return false;
    }
}

void CCommandLineParser::Parse(const std::string& commandLine) {
    m_results.clear();
    std::string text = commandLine;
    TrimBlanks(text);
    while (!text.empty()) {
        const std::string name = PlainToken(text);
        const CCommandLineParameter* declaration = FindDeclaration(name);
        if (!declaration) {
            if (name.empty())
                throw UnknownParameterException();
            std::string argument = name;
            if (name[0] == '"') {
                // A quoted argument runs to its closing quote and on to the next blank.
                const std::string quoted = QuotedToken(text);
                // E.g. text '"a b"c d' gives quoted '"a b"' and then 'c', so the argument is '"a
                // b"c'.
                argument = quoted + PlainToken(text.substr(quoted.size()));
            }
            m_freeArguments.push_back(argument);
            // The +1 also drops the blank after the argument; erase stops at the end when there is
            // none.
            text.erase(0, argument.size() + 1);
            TrimBlanks(text);
            continue;
        }

        text.erase(0, name.size() + 1);
        TrimBlanks(text);
        // The part of the token after the declared name, e.g. "-config" on "-configx.ini" leaves
        // "x.ini".
        const std::string rest = name.substr(declaration->name.size());
        std::string value;
        if (declaration->takesValue) {
            if (!rest.empty()) {
                value = rest;
            } else {
                // No glued value, so the next token is taken; a quoted one may hold blanks and
                // loses its quotes.
                value = QuotedToken(text);
                text.erase(0, value.size());
                value = Unquote(value);
            }
            // Text that ends after the name, or a value of quotes only, leaves it empty.
            if (value.empty())
                throw ValueExpectedException();
            if (!CheckType(value, declaration->type))
                throw WrongTypeException();
        } else if (!rest.empty()) {
            // A name that takes no value cannot have anything glued to it.
            throw UnknownParameterException();
        }

        // Repeats compare by declared name, so "-C" after "-c" counts as a repeat.
        for (const CCommandLineParameter& result : m_results)
            if (EqualsNoCase(result.name, declaration->name))
                throw DoubleParametersException();
        CCommandLineParameter result = *declaration;
        result.value = Unquote(value);
        m_results.push_back(result);
        TrimBlanks(text);
    }
}

CCommandLineParameter CCommandLineParser::GetResult(int index) const {
    // Out of range gives a default record rather than throwing.
    if (index < 0 || index >= GetResultCount())
        return CCommandLineParameter();
    return m_results[static_cast<size_t>(index)];
}

const std::string& CCommandLineParser::GetFreeArgument(int index) const {
    static const std::string kEmpty;
    if (index < 0 || index >= GetFreeArgumentCount())
        return kEmpty;
    return m_freeArguments[static_cast<size_t>(index)];
}
