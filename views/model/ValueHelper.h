// The helper controls of the value editor (colour list, keyword list, unit control) as the
// editor sees them, and the editor as the helpers see it.
#pragma once

#include <cstdint>
#include <string>

#include "css/CssPropertyCatalog.h"

// The value editor's side for its helpers and completion list.
class IValueEditorLink {
public:
    virtual ~IValueEditorLink() = default;
    // Replaces the word at the caret (UTF-8).
    virtual void InsertChosenWord(const std::string& word) = 0;
    // Moves the caret to the next word; true when it moved.
    virtual bool NextWord(bool fromEnter) = 0;
    // The stored text from the caret to its end.
    virtual std::string GetCaretText() const = 0;
    // False once the editor's window is gone: helpers then insert nothing.
    virtual bool HasWindow() const = 0;
};

class IValueHelper {
public:
    enum class Kind { Colour, Keyword, Unit };
    virtual ~IValueHelper() = default;
    virtual Kind GetKind() const = 0;
    // A character was typed into the editor.
    virtual void OnControlUpdate() = 0;
    // Enter (or ':' ending a name edit).
    virtual void OnAcceptSelection() = 0;
    // Up (-1) or Down (+1); true when the selection moved.
    virtual bool OnNav(int direction) = 0;
};

// Whether any word of any pattern of the parameter has the value-type code.
bool ParameterAccepts(const CssOption* parameter, int32_t type);
