// Published style sheets from the npm registry, and what the reference parser (postcss) reads
// from them, for comparison with our tree.
#pragma once

#include <string>
#include <vector>

#include "css/CCSSParser.h"

namespace csstest {

// One rule ('@' rules included) or declaration, with its depth in the tree.
struct Row {
    int depth;
    char kind;  // 'R' or 'D'
    std::string text;
    bool operator==(const Row& o) const { return depth == o.depth && kind == o.kind && text == o.text; }
};

// The published style sheets (paths under the installed npm packages).
std::vector<std::string> PublishedStyleSheets();
// Blanks collapsed to one and removed next to ',', '(', ')', ':', '/' and '!'.
std::string NormaliseBlanks(const std::string& text);
// Our tree as rows (comments left out), texts normalised.
std::vector<Row> RowsOf(const css_node_tag* root);
// postcss's rows for the file, texts normalised; fails the test when it cannot run.
std::vector<Row> ReferenceRows(const std::string& path);
// Index of the first differing row, or -1.
long FirstDifference(const std::vector<Row>& a, const std::vector<Row>& b);

}  // namespace csstest
