// The oracle of the nesting scan: how deep TinyXML descends on a text.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <string>

#include "core/base/XmlNesting.h"

namespace xmltest {

// The deepest element nesting in the tree TinyXML built under node; elements whose parse failed
// are in it too, so this is how deep the parser descended.
inline size_t TreeDepth(const TiXmlNode* node) {
    size_t deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, TreeDepth(child));
    return deepest + (node->ToElement() ? 1 : 0);
}

// The element depth TinyXML reaches on text, white space condensed or kept, given the text as
// the program gives it (padded with NULs).
inline size_t ParserDepth(const std::string& text, bool condense) {
    std::string padded = text;
    padded.append(base::kXmlParserPadding, '\0');
    const bool was = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(condense);
    TiXmlDocument document;
    document.Parse(padded.c_str());
    TiXmlBase::SetCondenseWhiteSpace(was);
    return TreeDepth(&document);
}

}  // namespace xmltest
