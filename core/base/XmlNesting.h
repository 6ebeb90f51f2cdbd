// A cheap look at XML text before a recursive parser sees it: how deeply its elements nest.
// TinyXML descends once per nesting level, so text from outside is measured first.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// The deepest element nesting in text (0 for text without elements), read as TinyXML reads it:
// its encoding (UTF-8 after a byte-order mark or a declaration naming no other encoding, where a
// lead byte takes its whole sequence), comments, CDATA sections, declarations and other markup,
// quoted and unquoted attribute values, character references. An empty-element tag is a level.
// Where TinyXML would stop with an error the scan stops too, so it never measures less than
// TinyXML descends on the same text.
size_t XmlNestingDepth(const std::string& text);

// TinyXML takes a UTF-8 lead byte's whole sequence even at the text's end, reading up to three
// bytes past it: text handed to it carries that many NULs more (the scan takes the text as
// ending in them).
constexpr size_t kXmlParserPadding = 3;

}  // namespace base
