/*
 * Builds the JSON messages the server sends to pages, each an object of "event" and "context" made
 * by Message, and the reply object to a page's request. Preview and CssRemove describe a CSS node
 * by the selector texts around it and its place among namesake rules, and previews also by their
 * neighbours, taken from a CssRuleIndex when one is given and counted otherwise. File paths are
 * split into a folder framed by '/' and a file name.
 */
#include "server/PageMessages.h"

#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/StringHelpers.h"
#include "css/CssRuleIndex.h"
#include "css/CssWriter.h"

namespace {

std::string WriteCompact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes jsoncpp write the value on one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

Json::Value Message(const char* event, const Json::Value& context) {
    Json::Value message(Json::objectValue);
    message["event"] = event;
    message["context"] = context;
    return message;
}

// The selector texts of the rule and of every enclosing rule with selectors, outermost first.
void AppendRuleSelectors(const css_node_tag* node, Json::Value& rules) {
    const std::vector<std::string> texts = CssRuleIndex::SelectorsAround(node);
    // SelectorsAround is read back to front to put the outermost selector first.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        rules.append(*it);
}

const css_node_tag* RootOf(const css_node_tag* node) {
    // node must not be null; the root is the first node with no parent.
    while (node->parent)
        node = node->parent;
    return node;
}

Json::Value RuleSelectorArray(const css_node_tag* node) {
    Json::Value rules(Json::arrayValue);
    AppendRuleSelectors(node, rules);
    return rules;
}

// The switched-on style rule nearest to the rule in document order, before it or after it;
// null when there is none. Its index is the one it has in a copy that lacks the rule.
Json::Value Neighbour(const css_node_tag* rule, const CssRuleIndex& index, bool before) {
    const CssRuleIndex::Neighbour neighbour = index.NeighbourOf(rule, before);
    if (!neighbour.rule)
        return Json::Value(Json::nullValue);
    Json::Value place(Json::objectValue);
    place["rules"] = RuleSelectorArray(neighbour.rule);
    place["index"] = neighbour.index;
    return place;
}

// Where a rule stands among its switched-on namesakes: from the index when it counted the rule,
// otherwise counted here. True when the index knew the rule.
bool AddNamesakePlace(const css_node_tag* rule, const CssRuleIndex* index, Json::Value& context) {
    int place = 0, count = 0;
    bool known = false;
    // With no index the place is counted here and false returned, so callers that go on to use the
    // index do so only when one was given.
    if (index)
        known = index->Place(rule, place, count);
    else
        CssRuleIndex::CountPlace(rule, place, count);
    context["index"] = place;
    context["count"] = count;
    return known;
}

}  // namespace

std::string PageMessages::Write(const Json::Value& message) {
    std::string text = WriteCompact(message);
    // Trim removes any whitespace the writer left at the edges.
    return base::Trim(text, " \n\r\t");
}

std::string PageMessages::Reply(const std::string& error) {
    Json::Value answer(Json::objectValue);
    if (!error.empty()) {
        // error is the string "1", not a number; success carries "connected":true instead.
        answer["error"] = "1";
        answer["error_msg"] = error;
    } else {
        answer["connected"] = true;
    }
    // Each reply ends with a newline.
    return WriteCompact(answer) + "\n";
}

Json::Value PageMessages::Code(PageCode code) {
    Json::Value context(Json::objectValue);
    context["code"] = static_cast<int>(code);
    return Message("code", context);
}

std::string PageMessages::MakeUrlFolder(const std::string& folder) {
    // "" gives "/", "css" gives "/css/", "/css/" stays as it is.
    if (folder.empty())
        return "/";
    std::string out = folder;
    if (out.front() != '/')
        out.insert(out.begin(), '/');
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

void PageMessages::SplitFilePath(const std::string& filePath, std::string& path, std::string& file) {
    std::string text = filePath;
    // "css\\site.css" becomes "css/site.css", giving file "site.css" and path "/css/"; a bare
    // "site.css" becomes "/site.css", giving path "/".
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.find('/') == std::string::npos)
        text.insert(text.begin(), '/');
    const size_t slash = text.rfind('/');
    file = text.substr(slash + 1);
    path = MakeUrlFolder(text.substr(0, slash + 1));
}

bool PageMessages::Preview(const std::string& filePath, const css_node_tag* node, bool withSheet,
                           Json::Value& message, const CssRuleIndex* facts, const CssStandIn* standIn) {
    if (!node)
        return false;
    // Nodes are read through read, a copy of *standIn or a default CssStandIn.
    const CssStandIn read = standIn ? *standIn : CssStandIn();
    const css_node_tag* shown = read.Read(node);
    // A declaration with no name has nothing to preview.
    if (shown->type == CSS_NODE_DECLARATION && static_cast<const css_attribute_tag*>(shown)->name.empty())
        return false;
    // Climbs from a declaration to the item that holds it; only a top-level item or one directly
    // inside a rule is previewed.
    const css_node_tag* item = node;
    while (item && item->type == CSS_NODE_DECLARATION)
        item = item->parent;
    if (!item || (item->parent && item->parent->type != CSS_NODE_RULE))
        return false;

    Json::Value context(Json::objectValue);
    std::string path, file;
    SplitFilePath(filePath, path, file);
    context["path"] = path;
    context["file"] = file;
    if (item->type == CSS_NODE_RULE) {
        // rules starts null and becomes an array on the first append, so a rule without selectors
        // sends null and skips place, live and neighbours.
        Json::Value rules(Json::nullValue);
        AppendRuleSelectors(item, rules);
        Json::Value properties(Json::arrayValue);
        const bool live = CssRuleIndex::IsLive(item);
        for (const css_node_tag* listed : static_cast<const css_rule_tag*>(item)->children) {
            const css_node_tag* child = read.Read(listed);
            // Properties are listed only for a live rule, and only its enabled declarations as
            // read returns them.
            if (!live || child->type != CSS_NODE_DECLARATION || !child->enabled)
                continue;
            const auto* declaration = static_cast<const css_attribute_tag*>(child);
            Json::Value property(Json::objectValue);
            property["name"] = declaration->name.str();
            property["value"] = FormatCssValue(declaration);
            properties.append(property);
        }
        context["rules"] = rules;
        context["properties"] = properties;
        if (!rules.isNull()) {
            const bool known = AddNamesakePlace(item, facts, context);
            context["live"] = live;
            // known is true only when facts is non-null and knew the rule, which is what makes
            // *facts valid here.
            if (CssRuleIndex::IsStyleRule(item) && known) {
                context["after"] = Neighbour(item, *facts, true);
                context["before"] = Neighbour(item, *facts, false);
            }
        }
    }
    // The sheet is the whole document of the item's root, not just the item.
    if (withSheet)
        context["sheet"] = SheetText(item, standIn);
    message = Message("preview_css", context);
    return true;
}

std::string PageMessages::SheetText(const css_node_tag* node, const CssStandIn* standIn) {
    std::string sheet;
    if (!node)
        return sheet;
    CssFormatContext format;
    InitCssFormatContext(format, CSS_FORMAT_INDENT_PROPERTIES, RootOf(node));
    // format.standIn is replaced only when one is given.
    if (standIn)
        format.standIn = *standIn;
    // A root that AsCssRule yields no rule for leaves the sheet empty; the format context is
    // destroyed either way.
    if (const css_rule_tag* root = AsCssRule(RootOf(node)))
        AppendCssDocument(root, format, sheet);
    DestroyCssFormatContext(format);
    return sheet;
}

bool PageMessages::CssRemove(const std::string& filePath, const css_node_tag* node, Json::Value& message,
                             const CssRuleIndex* facts) {
    if (!node)
        return false;
    Json::Value context(Json::objectValue);
    Json::Value rules(Json::arrayValue);
    const css_node_tag* rule = nullptr;
    // Only a rule or a declaration directly inside a rule makes a message; anything else returns
    // false.
    if (node->type == CSS_NODE_RULE) {
        context["type"] = "rule";
        rule = node;
    } else if (node->type == CSS_NODE_DECLARATION && node->parent && node->parent->type == CSS_NODE_RULE) {
        context["type"] = "property";
        rule = node->parent;
        // The property name is read from node itself, not through a CssStandIn.
        context["property"] = static_cast<const css_attribute_tag*>(node)->name.str();
    } else {
        return false;
    }
    AppendRuleSelectors(rule, rules);
    // A rule with no selectors gets no index, count or live.
    if (!rules.empty()) {
        AddNamesakePlace(rule, facts, context);
        context["live"] = CssRuleIndex::IsLive(rule);
    }
    std::string path, file;
    SplitFilePath(filePath, path, file);
    context["path"] = path;
    context["file"] = file;
    context["rules"] = rules;
    message = Message("css_remove", context);
    return true;
}

Json::Value PageMessages::PreviewRemove(const std::string& file) {
    Json::Value context(Json::objectValue);
    context["file"] = file;
    return Message("preview_css_remove", context);
}

Json::Value PageMessages::EnableTargeting(bool enabled) {
    Json::Value context(Json::objectValue);
    context["enabled"] = enabled;
    return Message("enable_targeting", context);
}

Json::Value PageMessages::FileModified(const std::string& name, const std::string& relativeFolder) {
    Json::Value context(Json::objectValue);
    context["file"] = name;
    // The folder goes through MakeUrlFolder, so "" becomes "/" and "css" becomes "/css/".
    context["path"] = MakeUrlFolder(relativeFolder);
    return Message("file_modified", context);
}
