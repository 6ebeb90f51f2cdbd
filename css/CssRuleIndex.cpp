/*
 * Numbers each rule of a style sheet among its namesakes, the rules whose own selector keys and
 * enclosing keys match. Read and ReadWhole walk the tree once from its root, note each style
 * rule's place in document order, and count for each rule the live namesakes before it and in all;
 * Read counts only around the nodes it is given. Place and NeighbourOf answer from those counts,
 * or walk the tree again through CountPlace for a rule that was not counted. SheetShape digests
 * the rules' nesting, selectors and switches.
 */
#include "css/CssRuleIndex.h"

#include <functional>
#include <unordered_set>

#include "css/CssNodes.h"
#include "css/CssWriter.h"

namespace {

const css_node_tag* RootOf(const css_node_tag* node) {
    while (node->parent)
        node = node->parent;
    return node;
}

// A rule's key as the pages key it too: its selector text and those of the rules around it,
// without what spellings of one selector differ in.
std::vector<std::string> NamesakeKey(const css_node_tag* rule) {
    // The list starts at the rule itself and goes outward, and the rule's own text is added last,
    // so the key's last item is its own selector key, which CountPlace compares before the whole
    // key.
    std::vector<std::string> key = CssRuleIndex::SelectorsAround(rule);
    key.push_back(GetCssSelectorText(static_cast<const css_rule_tag*>(rule)));
    for (std::string& text : key)
        text = CssRuleIndex::SelectorKey(text);
    return key;
}

std::string OwnSelectorKey(const css_node_tag* rule) {
    return CssRuleIndex::SelectorKey(GetCssSelectorText(static_cast<const css_rule_tag*>(rule)));
}

// The nearest switched-on style rule on one side of the rule, or null.
const css_node_tag* LiveNeighbour(const css_node_tag* rule, const CssRuleIndex& index, bool before) {
    const auto at = index.styleAt.find(rule);
    if (at == index.styleAt.end())
        return nullptr;
    const std::vector<const css_node_tag*>& order = index.styleRules;
    // From the rule's place at = 3, looking before visits 2, 1 and 0, and looking after visits 4
    // to the end. Live means the rule and every rule above it are switched on.
    for (size_t i = at->second; before ? i-- > 0 : ++i < order.size();)
        if (CssRuleIndex::IsLive(order[i]))
            return order[i];
    return nullptr;
}

// The rules of the sheet in document order, with its style rules noted in the index.
std::vector<const css_node_tag*> ReadRuleOrder(const css_node_tag* root, CssRuleIndex& index) {
    std::vector<const css_node_tag*> rules;
    std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
        for (const css_node_tag* child : CssChildrenOf(parent)) {
            if (child->type != CSS_NODE_RULE)
                continue;
            rules.push_back(child);
            if (CssRuleIndex::IsStyleRule(child)) {
                // Only style rules get a place in styleRules; '@' rules appear in rules but not
                // there.
                index.styleAt[child] = index.styleRules.size();
                index.styleRules.push_back(child);
            }
            walk(child);
        }
    };
    walk(root);
    return rules;
}

// Counts the namesakes of the rules whose selector text is wanted (every rule when null).
void CountRules(const std::vector<const css_node_tag*>& rules, const std::unordered_set<std::string>* wanted,
                CssRuleIndex& index) {
    for (const css_node_tag* rule : rules) {
        // Namesakes share their last key item, the own selector key, so filtering on it never
        // splits a group of namesakes.
        if (wanted && !wanted->count(OwnSelectorKey(rule)))
            continue;
        // A rule's number is the count of live namesakes before it, and the count ends at their
        // total: namesakes that are live, switched off, live get 0, 1, 1, with a total of 2.
        int& count = index.liveCount[NamesakeKey(rule)];
        index.sameRuleIndex[rule] = count;
        if (CssRuleIndex::IsLive(rule))
            ++count;
    }
}

}  // namespace

CssRuleIndex CssRuleIndex::Read(const std::vector<const css_node_tag*>& nodes, bool withShape) {
    CssRuleIndex index;
    // Every node is read in the sheet of the first node.
    if (nodes.empty() || !nodes.front())
        return index;
    const std::vector<const css_node_tag*> rules = ReadRuleOrder(RootOf(nodes.front()), index);
    // Only rules with the selector key of a previewed rule or of its neighbours are counted:
    // keying every rule of a big sheet costs more than the walk.
    std::unordered_set<std::string> wanted;
    const auto want = [&](const css_node_tag* rule) {
        if (rule)
            wanted.insert(OwnSelectorKey(rule));
    };
    for (const css_node_tag* item : nodes) {
        // A declaration stands for the rule that holds it; comments are skipped.
        while (item && item->type == CSS_NODE_DECLARATION)
            item = item->parent;
        if (!item || item->type != CSS_NODE_RULE)
            continue;
        want(item);
        // Live neighbours are wanted too, so that NeighbourOf finds them already counted.
        want(LiveNeighbour(item, index, true));
        want(LiveNeighbour(item, index, false));
    }
    CountRules(rules, &wanted, index);
    if (withShape)
        index.shape = SheetShape(nodes.front());
    return index;
}

CssRuleIndex CssRuleIndex::ReadWhole(const css_node_tag* node, bool withShape) {
    CssRuleIndex index;
    if (!node)
        return index;
    CountRules(ReadRuleOrder(RootOf(node), index), nullptr, index);
    if (withShape)
        index.shape = SheetShape(node);
    return index;
}

bool CssRuleIndex::Place(const css_node_tag* rule, int& index, int& count) const {
    const auto known = sameRuleIndex.find(rule);
    // A rule left out of the counts is found by walking its whole tree; false tells the caller
    // which path was taken.
    if (known == sameRuleIndex.end()) {
        CountPlace(rule, index, count);
        return false;
    }
    const auto live = liveCount.find(NamesakeKey(rule));
    index = known->second;
    count = live != liveCount.end() ? live->second : 0;
    return true;
}

void CssRuleIndex::CountPlace(const css_node_tag* rule, int& index, int& count) {
    const std::vector<std::string> wanted = NamesakeKey(rule);
    index = 0;
    // The rule adds to the total when it is live, but never to its own index.
    count = IsLive(rule) ? 1 : 0;
    bool reached = false;
    std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
        for (const css_node_tag* child : CssChildrenOf(parent)) {
            if (child->type != CSS_NODE_RULE)
                continue;
            if (child == rule) {
                reached = true;
            } else if (IsLive(child) && OwnSelectorKey(child) == wanted.back() &&
                       NamesakeKey(child) == wanted) {
                ++count;
                index += reached ? 0 : 1;
            }
            walk(child);
        }
    };
    walk(RootOf(rule));
}

CssRuleIndex::Neighbour CssRuleIndex::NeighbourOf(const css_node_tag* rule, bool before) const {
    Neighbour found;
    found.rule = LiveNeighbour(rule, *this, before);
    if (!found.rule)
        return found;
    if (const auto known = sameRuleIndex.find(found.rule); known != sameRuleIndex.end()) {
        found.index = known->second;
    } else {
        int count = 0;  // an index read for other rules: counted here
        CountPlace(found.rule, found.index, count);
    }
    // Looking after a live rule, the rule is one of the neighbour's earlier live namesakes, so it
    // is taken off: with the rule at 0 and its namesake neighbour at 1, the neighbour reads 0.
    if (!before && IsLive(rule) && NamesakeKey(found.rule) == NamesakeKey(rule))
        --found.index;
    return found;
}

std::string CssRuleIndex::SelectorKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    // `A::Before , "x"` becomes "a:before,x": whitespace, quotes, '&' and '*' are dropped, a ':'
    // right after a kept ':' is dropped, and ASCII capitals are lowered.
    for (const char c : text) {
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\f':
            case '\v':
            case '"':
            case '\'':
            case '&':
            case '*':
                continue;
            case ':':
                if (!key.empty() && key.back() == ':')
                    continue;
                break;
            default:
                break;
        }
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

uint64_t CssRuleIndex::SheetShape(const css_node_tag* node) {
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    const auto feed = [&](std::string_view text) {
        for (unsigned char c : text)
            digest = (digest ^ c) * 1099511628211ull;
        // A 0xff byte ends each text, so "ab" then "c" feeds different bytes from "a" then "bc".
        digest = (digest ^ 0xffu) * 1099511628211ull;
    };
    std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
        for (const css_node_tag* child : CssChildrenOf(parent)) {
            if (child->type != CSS_NODE_RULE)
                continue;
            // Only rules are fed: a switched-off rule opens with "!{", and a "}" after its
            // children marks the nesting. A null node leaves the starting value.
            feed(child->enabled ? "{" : "!{");
            for (const auto& selector : static_cast<const css_rule_tag*>(child)->selectors)
                feed(selector);
            walk(child);
            feed("}");
        }
    };
    if (node)
        walk(RootOf(node));
    return digest;
}

std::vector<std::string> CssRuleIndex::SelectorsAround(const css_node_tag* node) {
    std::vector<std::string> texts;
    // Goes from the node itself outward, innermost first; rules with no selectors or with empty
    // text add nothing.
    for (; node; node = node->parent) {
        if (node->type != CSS_NODE_RULE)
            continue;
        const auto* rule = static_cast<const css_rule_tag*>(node);
        if (rule->selectors.empty())
            continue;
        const std::string text = GetCssSelectorText(rule);
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

bool CssRuleIndex::IsLive(const css_node_tag* node) {
    // The node and every ancestor must be switched on; a null node counts as live.
    for (; node; node = node->parent)
        if (!node->enabled)
            return false;
    return true;
}

bool CssRuleIndex::InWrittenSheet(const css_node_tag* node) {
    // A declaration or comment is judged by the nearest rule above it; a node with no rule above
    // it is not in the sheet.
    while (node && node->type != CSS_NODE_RULE)
        node = node->parent;
    return node && IsLive(node);
}

bool CssRuleIndex::IsStyleRule(const css_node_tag* node) {
    if (node->type != CSS_NODE_RULE)
        return false;
    const auto* rule = static_cast<const css_rule_tag*>(node);
    // An empty first selector still makes a style rule; only a first selector starting with '@'
    // does not.
    return !rule->selectors.empty() && (rule->selectors.front().empty() || rule->selectors.front()[0] != '@');
}
