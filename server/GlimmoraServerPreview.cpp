// The events the views send to a session's pages: previews of an edited rule, their
// withdrawal, and targeting.
#include <json/json.h>

#include <algorithm>

#include "css/CssWriter.h"
#include "server/GlimmoraServer.h"

namespace {

// Builds {"event": event, "context": context}.
Json::Value Message(const char* event, const Json::Value& context) {
    Json::Value message(Json::objectValue);
    message["event"] = event;
    message["context"] = context;
    return message;
}

// The selector texts of the rule and of every enclosing rule with selectors, outermost first.
void AppendRuleSelectors(const css_node_tag* node, Json::Value& rules) {
    // The walk starts at the node itself. It skips non-rules, rules with no selectors and empty
    // texts, then appends the texts in reverse. For ".c" nested in ".b", that appends ".b" then
    // ".c"; when nothing is appended, rules keeps its type.
    std::vector<std::string> texts;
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
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        rules.append(*it);
}

}  // namespace

// "" gives "/", "css" gives "/css/", and "/css/" is unchanged.
std::string CGlimmoraServer::MakeUrlFolder(const std::string& folder) {
    if (folder.empty())
        return "/";
    std::string out = folder;
    if (out.front() != '/')
        out.insert(out.begin(), '/');
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

// "css\\site.css" gives the path "/css/" and the file "site.css". "site.css" gains a leading slash
// and gives "/" and "site.css". A path ending in a slash gives an empty file.
void CGlimmoraServer::SplitFilePath(const std::string& filePath, std::string& path, std::string& file) {
    std::string text = filePath;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.find('/') == std::string::npos)
        text.insert(text.begin(), '/');
    const size_t slash = text.rfind('/');
    file = text.substr(slash + 1);
    path = MakeUrlFolder(text.substr(0, slash + 1));
}

bool CGlimmoraServer::BuildPreviewMessage(const std::string& filePath, const css_node_tag* node,
                                          Json::Value& message) {
    if (!node)
        return false;
    // A declaration without a name is refused.
    if (node->type == CSS_NODE_DECLARATION && static_cast<const css_attribute_tag*>(node)->name.empty())
        return false;
    const css_node_tag* item = node;
    // Climbs out of declarations to the item that owns them. The item is refused only when it has
    // a parent that is not a rule.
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
        // Both values start null, so a rule with no selectors or no declarations sends null rather
        // than an empty array. For an item that is not a rule, only path and file are sent.
        Json::Value rules(Json::nullValue);
        AppendRuleSelectors(item, rules);
        Json::Value properties(Json::nullValue);
        for (const css_node_tag* child : item->children) {
            if (child->type != CSS_NODE_DECLARATION)
                continue;
            const auto* declaration = static_cast<const css_attribute_tag*>(child);
            Json::Value property(Json::objectValue);
            property["name"] = declaration->name;
            property["value"] = FormatCssValue(declaration);
            properties.append(property);
        }
        context["rules"] = rules;
        context["properties"] = properties;
    }
    message = Message("preview_css", context);
    return true;
}

bool CGlimmoraServer::BuildCssRemoveMessage(const std::string& filePath, const css_node_tag* node,
                                            Json::Value& message) {
    if (!node)
        return false;
    Json::Value context(Json::objectValue);
    // Unlike the preview, this starts as an array, so a rule without selector texts sends [].
    Json::Value rules(Json::arrayValue);
    if (node->type == CSS_NODE_RULE) {
        context["type"] = "rule";
        AppendRuleSelectors(node, rules);
    } else if (node->type == CSS_NODE_DECLARATION && node->parent && node->parent->type == CSS_NODE_RULE) {
        context["type"] = "property";
        AppendRuleSelectors(node->parent, rules);
        context["property"] = static_cast<const css_attribute_tag*>(node)->name;
    } else {
        return false;
    }
    std::string path, file;
    SplitFilePath(filePath, path, file);
    context["path"] = path;
    context["file"] = file;
    context["rules"] = rules;
    message = Message("css_remove", context);
    return true;
}

// The message is built and the client list copied under the session's use, and the sending happens
// after the use ends. When build returns false, nothing is sent and false is returned.
bool CGlimmoraServer::BroadcastToSession(ServerInfo* pointer,
                                         const std::function<bool(Json::Value&)>& build) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return false;
    Json::Value message;
    std::vector<int> clients;
    {
        base::CScopedUse use(session.get());
        if (!build(message))
            return false;
        clients = session->clients;
    }
    Broadcast(message, clients);
    return true;
}

bool CGlimmoraServer::PreviewCss(ServerInfo* session, const std::string& filePath, const css_node_tag* node) {
    // Repeats the check for an unnamed declaration before the session is validated or used.
    if (node && node->type == CSS_NODE_DECLARATION &&
        static_cast<const css_attribute_tag*>(node)->name.empty())
        return false;
    return BroadcastToSession(
        session, [&](Json::Value& message) { return BuildPreviewMessage(filePath, node, message); });
}

// The file is sent as given, without SplitFilePath.
bool CGlimmoraServer::PreviewCssRemove(ServerInfo* session, const std::string& file) {
    return BroadcastToSession(session, [&](Json::Value& message) {
        Json::Value context(Json::objectValue);
        context["file"] = file;
        message = Message("preview_css_remove", context);
        return true;
    });
}

bool CGlimmoraServer::CssRemove(ServerInfo* session, const std::string& filePath, const css_node_tag* node) {
    return BroadcastToSession(
        session, [&](Json::Value& message) { return BuildCssRemoveMessage(filePath, node, message); });
}

// Sends the flag to every client of the session.
bool CGlimmoraServer::EnableTargeting(ServerInfo* session, bool enabled) {
    return BroadcastToSession(session, [&](Json::Value& message) {
        Json::Value context(Json::objectValue);
        context["enabled"] = enabled;
        message = Message("enable_targeting", context);
        return true;
    });
}
