// The parameter tip's content: the property name, then its parameter names in parentheses with
// the current one in bold, laid out piece by piece over a measuring function of the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CParamTooltipCtrlModel {
public:
    struct Piece {
        std::string text;
        bool bold = false;
        int x = 0;  // drawn at y = 0
    };
    struct Layout {
        std::vector<Piece> pieces;
        int width = 0;
        int height = 0;
    };
    // Width of a text in the normal or bold font.
    using Measure = std::function<int(const std::string& text, bool bold)>;

    // The current parameter becomes the first.
    void SetSignature(const std::string& title, const std::vector<std::string>& names);
    const std::string& Title() const { return m_title; }
    const std::vector<std::string>& Names() const { return m_names; }
    // -1 or out of range: no name is bold.
    int CurrentParameter() const { return m_current; }
    void SetCurrentParameter(int index) { m_current = index; }

    // The whole text, as "border(width, style, color)", and the byte span [begin, end) of the
    // bold name in it (begin == end when none is bold).
    std::string Text() const;
    std::pair<size_t, size_t> BoldSpan() const;

    // The pieces with their x positions and the window's size; textHeight is the height of ");".
    Layout LayOut(const Measure& width, int textHeight) const;

private:
    std::string m_title;
    std::vector<std::string> m_names;
    int m_current = -1;
};
