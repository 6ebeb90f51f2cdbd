// The check of a selector list that comes from outside a document (the element a page picked)
// before it becomes a rule there: at most kMaxLength bytes that read as one empty rule with
// selectors, nothing else.
//
//   CssDetachedRule rule = CssSelectorCheck::Read(document, text);
//   if (rule) ...   // inserted as it was read
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "css/CssNodes.h"

class CCSSParser;

// A rule that belongs to no document yet, owned.
using CssDetachedRule = std::unique_ptr<css_rule_tag, CssNodeFree>;

class CssSelectorCheck {
public:
    // The longest selector list taken.
    static constexpr size_t kMaxLength = 1024;

    // The empty rule of the selector list, read as document reads it (into its arena) and
    // detached; null when text is empty, longer than kMaxLength or not one plain selector list.
    static CssDetachedRule Read(CCSSParser& document, const std::string& text);
};
