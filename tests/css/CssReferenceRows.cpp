/*
 * Builds the data that the reference tests compare: the installed published style sheets, our
 * parse tree flattened into depth-tagged rows, and postcss's rows read as JSON from a node script.
 * Both sides pass through NormaliseBlanks, so that differences in blanks alone never count as a
 * mismatch.
 */
#include "tests/css/CssReferenceTest.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/base/StringHelpers.h"

namespace csstest {

std::vector<std::string> PublishedStyleSheets() {
    const std::string modules = std::string(GLIMMORA_SOURCE_DIR) + "/node_modules/";
    return {modules + "bootstrap/dist/css/bootstrap.css",
            modules + "bootstrap/dist/css/bootstrap.min.css",
            modules + "bootstrap/dist/css/bootstrap-grid.css",
            modules + "bootstrap/dist/css/bootstrap-reboot.css",
            modules + "normalize.css/normalize.css",
            modules + "bulma/css/bulma.css",
            modules + "bulma/css/bulma.min.css"};
}

// Works in two passes. The first turns each run of blanks into one space and never emits a leading
// or trailing one. The second drops any space beside a tight character, so "a ,  b( c )" becomes
// "a , b( c )" and then "a,b(c)".
std::string NormaliseBlanks(const std::string& text) {
    std::string collapsed;
    bool blank = false;
    for (char c : text) {
        if (IsCssBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !collapsed.empty())
            collapsed += ' ';
        blank = false;
        collapsed += c;
    }
    auto tight = [](char c) { return c == ',' || c == '(' || c == ')' || c == ':' || c == '/' || c == '!'; };
    std::string out;
    for (size_t i = 0; i < collapsed.size(); ++i) {
        if (collapsed[i] == ' ' &&
            ((i > 0 && tight(collapsed[i - 1])) || (i + 1 < collapsed.size() && tight(collapsed[i + 1]))))
            continue;
        out += collapsed[i];
    }
    return out;
}

namespace {

// Walks depth first: a rule's row is pushed before its children's rows, which get depth + 1.
// Declarations are leaves, and any other node type, comments included, yields no row.
void Walk(const css_node_tag* node, int depth, std::vector<Row>& rows) {
    for (const auto* child : CssChildrenOf(node)) {
        if (child->type == CSS_NODE_RULE) {
            rows.push_back(
                {depth, 'R',
                 NormaliseBlanks(base::Join(static_cast<const css_rule_tag*>(child)->selectors, ","))});
            Walk(child, depth + 1, rows);
        } else if (child->type == CSS_NODE_DECLARATION) {
            auto* d = static_cast<const css_attribute_tag*>(child);
            rows.push_back({depth, 'D', NormaliseBlanks(d->name + ":" + d->value)});
        }
    }
}

}  // namespace

std::vector<Row> RowsOf(const css_node_tag* root) {
    std::vector<Row> rows;
    Walk(root, 0, rows);
    return rows;
}

std::vector<Row> ReferenceRows(const std::string& path) {
    std::vector<Row> rows;
    // The node script is expected to print a JSON array of [depth, kind, text] rows for the file.
    const std::string command =
        "node '" + std::string(GLIMMORA_SOURCE_DIR) + "/tests/css/tools/postcss-dump.mjs' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return rows;
    }
    std::string out;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // pclose gives the script's exit status; any non-zero status fails the test and returns no
    // rows.
    const int status = pclose(pipe);
    if (status != 0) {
        ADD_FAILURE() << command << " failed (are the npm packages installed? run scripts/setup.sh)";
        return rows;
    }
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(out);
    if (!Json::parseFromStream(builder, in, &json, &errors)) {
        ADD_FAILURE() << "postcss dump is not JSON: " << errors;
        return rows;
    }
    for (const auto& r : json)
        rows.push_back({r[0].asInt(), r[1].asString()[0], NormaliseBlanks(r[2].asString())});
    return rows;
}

// When one list is a prefix of the other, the result is the shorter length (sizes 3 and 5 with
// equal first rows give 3); -1 means both lists are equal.
long FirstDifference(const std::vector<Row>& a, const std::vector<Row>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i]))
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace csstest
