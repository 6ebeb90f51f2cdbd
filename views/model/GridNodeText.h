// CSS text and the grid's detached nodes: text inserted or pasted read into nodes as the
// document reads it, a pasted text's kind, and a node written out on its own for a copy.
#pragma once

#include <string>
#include <vector>

#include "views/model/GridNodeSnapshot.h"

class CCSSParser;
struct CssFormatContext;

// Whether pasted text reads as rules ("a { b: c; }") or as declarations ("b: c;"); other text
// goes in as comments.
bool IsGridRuleText(const std::string& text);
bool IsGridDeclarationText(const std::string& text);

// The nodes of text parsed into document's own arena (a parser of its own would keep a whole
// arena chunk alive for each small insert), detached; never none: text without any gives one
// empty node of the kind. Rules: the top-level nodes. Declarations: those of a rule holding
// text. Comments: text that is not whole comments is the body of one, whose "/*" and "*/" may
// stand at its ends.
std::vector<GridNodeSnapshot> ParseGridRules(CCSSParser& document, const std::string& text);
std::vector<GridNodeSnapshot> ParseGridDeclarations(CCSSParser& document, const std::string& text);
std::vector<GridNodeSnapshot> ParseGridComments(CCSSParser& document, const std::string& text);

// The node written as it stands on its own: a node inside a disabled rule would otherwise be
// written in the escaped form it takes inside that rule's comment, and read back as other text.
std::string FormatGridNodeAlone(CssFormatContext* context, const css_node_tag* node);
