// The caption editor's logic: escape characters go to the grid instead of the text, and each
// change of the text goes to the grid, which previews it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "views/model/ValueEditHost.h"

class CCSSEscapeEditModel {
public:
    CCSSEscapeEditModel(IValueEditHost& host, std::vector<uint32_t> escapeChars);
    virtual ~CCSSEscapeEditModel() = default;
    CCSSEscapeEditModel(const CCSSEscapeEditModel&) = delete;
    CCSSEscapeEditModel& operator=(const CCSSEscapeEditModel&) = delete;

    // A typed character; true when it is an escape character, handed to the grid and not inserted.
    virtual bool OnChar(uint32_t character);
    // The text changed to text.
    virtual void OnTextUpdate(const std::string& text);
    bool IsEscapeChar(uint32_t character) const;

protected:
    IValueEditHost& m_host;

private:
    std::vector<uint32_t> m_escapeChars;
};
