// Where the rules of one document stand as the pages see them, read in one walk of a document
// that does not change meanwhile: for each rule counted, its index among the switched-on rules
// with its selectors (its namesakes) and how many they are; the style rules in document order,
// for a rule's switched-on neighbours; and, when asked for, the digest of the sheet's shape.
// Pages key rules the same way (the page script's selectorKey is SelectorKey).
//
//   const CssRuleIndex index = CssRuleIndex::Read({node}, true);
//   int at, count;
//   index.Place(rule, at, count);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct css_node_tag;

struct CssRuleIndex {
    std::unordered_map<const css_node_tag*, int> sameRuleIndex;  // "index": earlier switched-on namesakes
    std::map<std::vector<std::string>, int> liveCount;           // "count": switched-on rules by key
    std::vector<const css_node_tag*> styleRules;                 // in document order
    std::unordered_map<const css_node_tag*, size_t> styleAt;     // a style rule's place in styleRules
    uint64_t shape = 0;

    // Read for the rules (or declarations) given: only rules with the selector text of one of
    // them or of its nearest switched-on style neighbours are counted.
    static CssRuleIndex Read(const std::vector<const css_node_tag*>& nodes, bool withShape);
    // Read for every rule of the node's document.
    static CssRuleIndex ReadWhole(const css_node_tag* node, bool withShape = true);

    // Where the rule stands among its switched-on namesakes: from the index when it counted the
    // rule (true), otherwise counted now in one walk of the document (false).
    bool Place(const css_node_tag* rule, int& index, int& count) const;
    // The same without an index: one walk that compares selector texts only.
    static void CountPlace(const css_node_tag* rule, int& index, int& count);
    // The switched-on style rule nearest to the rule in document order, before it or after it
    // (null when there is none), and its index among its namesakes in a copy that lacks the rule.
    struct Neighbour {
        const css_node_tag* rule = nullptr;
        int index = 0;
    };
    Neighbour NeighbourOf(const css_node_tag* rule, bool before) const;

    // The key by which the pages and the messages group a rule with its namesakes (one text of
    // the list of a rule's and its surrounding rules' selector texts): the text without what
    // spellings of one selector differ in in browsers (ASCII case, blanks, quotes, the '&' and '*'
    // that go without saying, "::" for ':'). Rules that share a key are told apart by their order.
    static std::string SelectorKey(std::string_view text);
    // A digest of the document's rules as its text shows them (their nesting, selectors and
    // whether they are switched on): equal digests give texts that differ in declarations only.
    static uint64_t SheetShape(const css_node_tag* node);
    // The selector texts of the rule and of every enclosing rule with selectors, innermost first.
    static std::vector<std::string> SelectorsAround(const css_node_tag* node);
    // False when the node or a rule around it is switched off.
    static bool IsLive(const css_node_tag* node);
    // False when the node's rule or a rule around it is switched off: the written sheet holds it
    // as a comment.
    static bool InWrittenSheet(const css_node_tag* node);
    // A rule that the pages see as a style rule: it has selectors and is no '@' block.
    static bool IsStyleRule(const css_node_tag* node);
};
