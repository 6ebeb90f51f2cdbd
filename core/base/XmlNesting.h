// A cheap look at XML text before a recursive parser sees it: how deeply its elements nest.
// TinyXML descends once per nesting level, so text from outside is measured first.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// The deepest element nesting in text (0 for text without elements). Comments, CDATA sections,
// processing instructions and declarations are skipped, and quoted attribute values are read
// whole, so that well-formed text is measured exactly; damaged text is never measured below
// what a parser could descend.
size_t XmlNestingDepth(const std::string& text);

}  // namespace base
