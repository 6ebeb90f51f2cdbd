// The messages the session server writes to pages: the reply to each event, the "code" messages,
// the previews the views ask for and the reload notice of a changed file, and their wire text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/SessionCodes.h"

namespace Json {
class Value;
}
struct css_node_tag;
struct CssStandIn;

class PageMessages {
public:
    // What the previews of rules of one unchanged document share, read in one walk: a
    // rule's count of earlier switched-on rules with its selectors ("index"), how many
    // switched-on rules have them ("count"), the style rules in document order (for a rule's
    // neighbours), and, when asked for, the document's shape.
    struct SheetFacts {
        std::unordered_map<const css_node_tag*, int> sameRuleIndex;
        std::map<std::vector<std::string>, int> liveCount;
        std::vector<const css_node_tag*> styleRules;
        std::unordered_map<const css_node_tag*, size_t> styleAt;
        uint64_t shape = 0;
    };
    // Read for the previewed rules (or declarations): only rules with the selector text of one of
    // them or of its nearest switched-on style neighbours are counted.
    static SheetFacts ReadSheet(const std::vector<const css_node_tag*>& nodes, bool withShape);
    // Read for every rule of the node's document.
    static SheetFacts ReadWholeSheet(const css_node_tag* node, bool withShape = true);

    // The key by which the pages and the messages group a rule with its namesakes (one text of
    // the list of a rule's and its surrounding rules' selector texts): the text without what
    // spellings of one selector differ in in browsers (ASCII case, blanks, quotes, the '&' and '*'
    // that go without saying, "::" for ':'). Rules that share a key are told apart by their order.
    static std::string SelectorKey(std::string_view text);

    // The wire text of an outgoing message: compact JSON, members sorted, ends trimmed.
    static std::string Write(const Json::Value& message);
    // The reply to a page's event: {"connected":true}, or the error object when error is not
    // empty; compact, with a line feed.
    static std::string Reply(const std::string& error);

    static Json::Value Code(PageCode code);
    // False for a node that gives no message. A rule's message lists its enabled declarations
    // (none when it or a rule around it is switched off) and says where the rule stands: its
    // index and count among namesakes and whether it is in the written sheet ("live"), so that a
    // page whose copy holds it switched off takes it out; with facts (those of the document as
    // it stands) also the switched-on style rules just before and after it ("after", "before":
    // their "rules" and "index"), so that a page whose copy lacks it puts it in its place.
    // withSheet adds the whole document's text, for pages that cannot reach their sheets' rules.
    // standIn, when given, is read in place of its node of the document (a declaration typed).
    static bool Preview(const std::string& filePath, const css_node_tag* node, bool withSheet,
                        Json::Value& message, const SheetFacts* facts = nullptr,
                        const CssStandIn* standIn = nullptr);
    // The document's whole text around the node, as file pages show it.
    static std::string SheetText(const css_node_tag* node, const CssStandIn* standIn = nullptr);
    // A digest of the document's rules as its text shows them (their nesting, selectors and
    // whether they are switched on): equal digests give texts that differ in declarations only.
    static uint64_t SheetShape(const css_node_tag* node);
    // False when the node's rule or a rule around it is switched off: the written sheet holds it
    // as a comment.
    static bool InWrittenSheet(const css_node_tag* node);
    // A rule's removal carries its index and count among namesakes, as the document has them
    // before the removal, and whether the written sheet holds it ("live").
    static bool CssRemove(const std::string& filePath, const css_node_tag* node, Json::Value& message,
                          const SheetFacts* facts = nullptr);
    // The file as given.
    static Json::Value PreviewRemove(const std::string& file);
    static Json::Value EnableTargeting(bool enabled);
    // A changed file: its name and its folder in the site ("" or "css/").
    static Json::Value FileModified(const std::string& name, const std::string& relativeFolder);

    // "path" and "file" from a session-relative path: css\site\main.css gives /css/site/ and
    // main.css, main.css gives / and main.css.
    static void SplitFilePath(const std::string& filePath, std::string& path, std::string& file);
    // "/" for an empty text, otherwise the text with '/' added at either end where it lacks one.
    static std::string MakeUrlFolder(const std::string& folder);
};
