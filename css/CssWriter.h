// Writes a document tree back as CSS text in the user's formatting, and the small texts other
// parts quote: one token, one value, a rule's selectors, any single node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "css/CssNodes.h"

class CssTextSink;

// The formatting bits (settings section "css_formatting").
enum CssFormatFlags : int32_t {
    CSS_FORMAT_INDENT_PROPERTIES = 0x01,
    CSS_FORMAT_SELECTOR_ON_NEW_LINE = 0x02,
    CSS_FORMAT_STRIP_COMMENTS = 0x04,
    CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES = 0x08,
    CSS_FORMAT_EXTRA_LINE_BETWEEN_COMMENTS = 0x10,
    CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE = 0x20,
    CSS_FORMAT_COMPRESS = 0x40,
    CSS_FORMAT_COMPRESS_HIGH = 0x80,
};

// The state of one writing pass.
struct CssFormatContext {
    std::string indent;  // grows and shrinks by one TAB
    std::string space;
    std::string newline;
    std::string ruleEnd;
    int32_t flags = 0;
    const css_node_tag* root = nullptr;  // tells top-level comments
    CssStandIn standIn;                  // a child written in another's place
};

void InitCssFormatContext(CssFormatContext& context, int32_t flags, const css_node_tag* root);
void DestroyCssFormatContext(CssFormatContext& context);

// Line breaks are LF; a saved file gets the line ends it had when it was read.
void WriteCssBlock(const css_rule_tag* rule, std::vector<std::string>& pieces, CssFormatContext& context,
                   const css_node_tag* previous, const css_node_tag* next);
void WriteCssDeclaration(const css_attribute_tag* declaration, CssFormatContext& context,
                         std::vector<std::string>& pieces, const css_node_tag* next);
void WriteCssComment(const css_comment_tag* comment, CssFormatContext& context,
                     std::vector<std::string>& pieces, const css_node_tag* previous,
                     const css_node_tag* next);

// Appends a whole tree (root and what lies under it) to out.
void AppendCssDocument(const css_rule_tag* root, CssFormatContext& context, std::string& out);

// AppendCssDocument in runs of top-level items, for a caller that writes a big document a slice at
// a time: each run's text is a piece of its own (no slice moves what the ones before wrote), and
// the pieces joined equal AppendCssDocument's text as long as the tree does not change in between.
class CssDocumentWriter {
public:
    CssDocumentWriter(const css_rule_tag* root, int32_t flags);
    // Writes the next budget top-level items (at least one) as a piece; true once all are written.
    bool Continue(size_t budget);
    // The pieces written so far, in order.
    std::vector<std::string> TakePieces() { return std::move(m_pieces); }

private:
    const css_rule_tag* m_root;
    CssFormatContext m_context;
    std::vector<std::string> m_pieces;
    size_t m_next = 0;
    const css_node_tag* m_before = nullptr;
    bool m_started = false;
    bool m_done = false;
};

// One node with its sub-tree. A null context writes it on one line (flags 0x80, the node as root).
void FormatCssNode(CssFormatContext* context, const css_node_tag* node, std::string& out);

std::string FormatCssValueToken(const css_attribute_part_tag* token);
// The tokens' texts joined by one blank.
std::string FormatCssValue(const css_attribute_tag* declaration);
// The same handed to sink piece by piece, nothing copied: the value's own texts where they lie.
void WriteCssValue(const css_attribute_tag* declaration, CssTextSink& sink);
// The selectors joined by ", ", runs of blanks reduced to one.
std::string GetCssSelectorText(const css_rule_tag* rule);
