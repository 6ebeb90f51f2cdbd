// The messages the session server writes to pages: the reply to each event, the "code" messages,
// the previews the views ask for and the reload notice of a changed file, and their wire text.
// Where a rule stands in its document comes from CssRuleIndex: this only frames it as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "server/sessions/SessionCodes.h"

namespace Json {
class Value;
}
struct css_node_tag;
struct CssRuleIndex;
struct CssStandIn;

class PageMessages {
public:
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
    // it stands, CssRuleIndex) also the switched-on style rules just before and after it ("after", "before":
    // their "rules" and "index"), so that a page whose copy lacks it puts it in its place.
    // withSheet adds the whole document's text, for pages that cannot reach their sheets' rules.
    // standIn, when given, is read in place of its node of the document (a declaration typed).
    static bool Preview(const std::string& filePath, const css_node_tag* node, bool withSheet,
                        Json::Value& message, const CssRuleIndex* facts = nullptr,
                        const CssStandIn* standIn = nullptr);
    // The document's whole text around the node, as file pages show it.
    static std::string SheetText(const css_node_tag* node, const CssStandIn* standIn = nullptr);
    // A rule's removal carries its index and count among namesakes, as the document has them
    // before the removal, and whether the written sheet holds it ("live").
    static bool CssRemove(const std::string& filePath, const css_node_tag* node, Json::Value& message,
                          const CssRuleIndex* facts = nullptr);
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
