/*
 * Builds the tip's pieces in one place, LayOut; Text and BoldSpan reuse it with a measure that
 * returns 0, so only the pieces' texts and bold flags matter to them.
 */
#include "views/model/ValueEditTip.h"

void CParamTooltipCtrlModel::SetSignature(const std::string& title, const std::vector<std::string>& names) {
    m_title = title;
    m_names = names;
    m_current = 0;
}

std::string CParamTooltipCtrlModel::Text() const {
    std::string out;
    for (const auto& piece : LayOut([](const std::string&, bool) { return 0; }, 0).pieces)
        out += piece.text;
    return out;
}

// Offsets add up the pieces' byte lengths. For title "border" and names "width" and "style" with
// current 1, the pieces are "border", "(", "width", ", " and "style", giving {14, 19}.
std::pair<size_t, size_t> CParamTooltipCtrlModel::BoldSpan() const {
    size_t at = 0;
    for (const auto& piece : LayOut([](const std::string&, bool) { return 0; }, 0).pieces) {
        if (piece.bold)
            return {at, at + piece.text.size()};
        at += piece.text.size();
    }
    return {at, at};
}

CParamTooltipCtrlModel::Layout CParamTooltipCtrlModel::LayOut(const Measure& width, int textHeight) const {
    Layout layout;
    int x = 0;
    auto add = [&](const std::string& text, bool bold) {
        layout.pieces.push_back(Piece{text, bold, x});
        x += width(text, bold) + 1;
    };
    add(m_title, false);
    add("(", false);
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (i > 0)
            add(", ", false);
        add(m_names[i], static_cast<int>(i) == m_current);
    }
    layout.pieces.push_back(Piece{")", false, x});
    // The ')' piece is placed but does not advance x. With zero widths, a title and two names add
    // five pieces, so x is 5 and the width is 8.
    layout.width = x + width(")", false) + 3;
    layout.height = textHeight + 2;
    return layout;
}
