/*
 * Filters typed characters for the caption editor. Characters in the escape list go to the host
 * instead of being inserted, and each text change is passed to the host along with the editor
 * itself.
 */
#include "views/model/ValueEditEscape.h"

#include <algorithm>

CCSSEscapeEditModel::CCSSEscapeEditModel(IValueEditHost& host, std::vector<uint32_t> escapeChars)
    : m_host(host), m_escapeChars(std::move(escapeChars)) {}

bool CCSSEscapeEditModel::IsEscapeChar(uint32_t character) const {
    return std::find(m_escapeChars.begin(), m_escapeChars.end(), character) != m_escapeChars.end();
}

// The lookup is a linear search of the list, and a character listed twice behaves the same as one
// listed once.
bool CCSSEscapeEditModel::OnChar(uint32_t character) {
    if (!IsEscapeChar(character))
        return false;
    m_host.OnEditEscaped(character);
    return true;
}

void CCSSEscapeEditModel::OnTextUpdate(const std::string& text) {
    m_host.OnEditTextChanged(*this, text);
}
