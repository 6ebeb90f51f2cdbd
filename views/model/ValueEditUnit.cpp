/*
 * Reads a number with an optional unit from the text after the editor's caret, changes it by a
 * drag or a unit choice, and writes the result back through InsertChosenWord. ParseNumber sets
 * value, unit, decimal count and step again from the current text before every change, so nothing
 * typed in between is lost. m_selectedUnit supplies the unit only when the text has none.
 */
#include "views/model/ValueEditUnit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/StringHelpers.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only an exact match after lower-casing counts. Any other word, such as "rem" or "px,", leaves
// the value a bare number.
int32_t UnitFromWord(const std::string& word) {
    static const struct {
        const char* text;
        int32_t type;
    } kWords[] = {{"cm", CSS_VALUE_CM},     {"em", CSS_VALUE_EM}, {"ex", CSS_VALUE_EX},
                  {"in", CSS_VALUE_IN},     {"mm", CSS_VALUE_MM}, {"pc", CSS_VALUE_PC},
                  {"%", CSS_VALUE_PERCENT}, {"pt", CSS_VALUE_PT}, {"px", CSS_VALUE_PX}};
    for (const auto& unit : kWords)
        if (word == unit.text)
            return unit.type;
    return CSS_VALUE_NUMBER;
}

}  // namespace

CCSSGridCtrlPropertyCtrlUnitModel::CCSSGridCtrlPropertyCtrlUnitModel(IValueEditorLink& editor)
    : m_editor(editor), m_units{{"%", CSS_VALUE_PERCENT}, {"cm", CSS_VALUE_CM}, {"em", CSS_VALUE_EM},
                                {"ex", CSS_VALUE_EX},     {"in", CSS_VALUE_IN}, {"mm", CSS_VALUE_MM},
                                {"pc", CSS_VALUE_PC},     {"pt", CSS_VALUE_PT}, {"px", CSS_VALUE_PX}} {}

const char* CCSSGridCtrlPropertyCtrlUnitModel::UnitText(int32_t unitType) {
    switch (unitType) {
        case CSS_VALUE_CM:
            return "cm";
        case CSS_VALUE_EM:
            return "em";
        case CSS_VALUE_EX:
            return "ex";
        case CSS_VALUE_IN:
            return "in";
        case CSS_VALUE_MM:
            return "mm";
        case CSS_VALUE_PC:
            return "pc";
        case CSS_VALUE_PERCENT:
            return "%";
        case CSS_VALUE_PT:
            return "pt";
        case CSS_VALUE_PX:
            return "px";
        default:
            return "";
    }
}

// This depends on the numeric order of the CSS_VALUE codes. Every code from CSS_VALUE_CM to
// CSS_VALUE_PT except percent steps by 0.1, and every other code steps by 1.
double CCSSGridCtrlPropertyCtrlUnitModel::StepFor(int32_t unitType) {
    if (unitType >= CSS_VALUE_CM && unitType <= CSS_VALUE_PT && unitType != CSS_VALUE_PERCENT)
        return 0.1;
    return 1.0;
}

void CCSSGridCtrlPropertyCtrlUnitModel::SetUnitType(int32_t type) {
    // Codes outside the CM..PT range select px. A code in range that no entry holds leaves the
    // selection as it was.
    const int32_t unit = type >= CSS_VALUE_CM && type <= CSS_VALUE_PT ? type : CSS_VALUE_PX;
    for (size_t i = 0; i < m_units.size(); ++i)
        if (m_units[i].type == unit)
            m_selectedUnit = static_cast<int>(i);
}

void CCSSGridCtrlPropertyCtrlUnitModel::ParseNumber() {
    const std::string text = m_editor.GetCaretText();
    size_t at = 0;
    SkipCssBlanks(text, at);
    m_value = 0;
    m_decimals = 0;
    m_unitType = CSS_VALUE_NUMBER;
    // A '-' counts only when a digit follows it at once, so "-x" or a lone "-" reads as no number:
    // value 0, no unit. A leading '+' or '.' is not read either.
    const bool negative = at + 1 < text.size() && text[at] == '-' && IsDigit(text[at + 1]);
    if (negative || (at < text.size() && IsDigit(text[at]))) {
        const size_t begin = at;
        if (negative)
            ++at;
        // Digits and points are taken greedily, but from_chars stops at a second point. "1.2.3px"
        // reads 1.2 with one decimal, and the unit word still starts after "1.2.3".
        while (at < text.size() && (IsDigit(text[at]) || text[at] == '.'))
            ++at;
        double value = 0;
        const auto result = std::from_chars(text.data() + begin, text.data() + at, value);
        // An out-of-range or non-finite result leaves the value 0 with no decimals.
        const bool read = result.ec == std::errc() && std::isfinite(value);
        m_value = read ? value : 0;
        const char* point = std::find(text.data() + begin, result.ptr, '.');
        // Only digits after the point inside what from_chars consumed are counted: "12.50" gives
        // 2, while "7" and "7." give 0.
        m_decimals = read && point != result.ptr ? static_cast<int>(result.ptr - point - 1) : 0;
        SkipCssBlanks(text, at);
        // The unit is the next run of non-blank characters after optional blanks, so "12px" and
        // "12 px" both read px.
        size_t end = at;
        while (end < text.size() && !IsCssBlank(text[end]))
            ++end;
        if (end > at)
            m_unitType = UnitFromWord(base::ToLowerCopy(text.substr(at, end - at)));
    }
    m_step = StepFor(m_unitType);
}

std::string CCSSGridCtrlPropertyCtrlUnitModel::FormatNumber(double value, int32_t unitType, int decimals) {
    if (!std::isfinite(value))
        value = 0;
    // Fixed notation holds every finite double: up to 309 digits before the point.
    char buffer[400];
    std::to_chars_result result;
    if (decimals < 0) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    } else {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed,
                               std::min(decimals, kMaxDecimals));
    }
    // If to_chars fails, the text is empty here and becomes "0" below.
    std::string out(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // Zeros are trimmed only after a point, so "100" keeps its zeros, while 2.5 rounded to 2
    // decimals becomes "2.50" and then "2.5".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    // "-0" comes from negative zero, or from rounding a small negative such as -0.04 to one
    // decimal.
    if (out.empty() || out == "-0")
        out = "0";
    return out + UnitText(unitType);
}

void CCSSGridCtrlPropertyCtrlUnitModel::OnDragChange(int steps, bool fine) {
    ParseNumber();
    // With no unit in the text, the combo's unit or px is used. m_step stays the bare number's 1,
    // so a bare "5" dragged one step with nothing selected becomes "6px".
    if (m_unitType == CSS_VALUE_NUMBER)
        m_unitType = m_selectedUnit >= 0 ? m_units[m_selectedUnit].type : CSS_VALUE_PX;
    const double step = fine ? m_step / 10 : m_step;
    m_value += steps * step;
    // The digits of the number as typed or of the step, whichever has more: no sums' noise. Past
    // the digits a double holds, the sum's digits are noise too.
    const int stepDecimals = (m_step < 1 ? 1 : 0) + (fine ? 1 : 0);
    int decimals = std::max(m_decimals, stepDecimals);
    if (m_value != 0) {
        // This caps the total significant digits at digits10 (15). For 12345.6 the exponent is 4,
        // so at most 10 decimals are kept.
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(m_value))));
        decimals = std::min(decimals, std::max(0, std::numeric_limits<double>::digits10 - 1 - exponent));
    }
    m_editor.InsertChosenWord(FormatNumber(m_value, m_unitType, decimals));
}

void CCSSGridCtrlPropertyCtrlUnitModel::OnUnitSelected(int index) {
    // An index outside the combo's entries changes nothing.
    if (index < 0 || index >= static_cast<int>(m_units.size()))
        return;
    m_selectedUnit = index;
    ParseNumber();
    m_unitType = m_units[index].type;
    // For px and percent the fraction is cut toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
    // The number is then written with the fewest digits that read back the same.
    if (m_unitType == CSS_VALUE_PX || m_unitType == CSS_VALUE_PERCENT)
        m_value = std::trunc(m_value);
    m_step = StepFor(m_unitType);
    m_editor.InsertChosenWord(FormatNumber(m_value, m_unitType));
}

void CCSSGridCtrlPropertyCtrlUnitModel::OnInherit() {
    m_editor.InsertChosenWord("inherit");
}
