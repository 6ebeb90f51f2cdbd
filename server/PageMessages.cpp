#include "server/PageMessages.h"

#include <json/json.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/StringHelpers.h"
#include "css/CssWriter.h"

namespace {

std::string WriteCompact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

Json::Value Message(const char* event, const Json::Value& context) {
    Json::Value message(Json::objectValue);
    message["event"] = event;
    message["context"] = context;
    return message;
}

// The selector texts of the rule and of every enclosing rule with selectors, innermost first.
std::vector<std::string> RuleSelectors(const css_node_tag* node) {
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
    return texts;
}

// The selector texts of the rule and of every enclosing rule with selectors, outermost first.
void AppendRuleSelectors(const css_node_tag* node, Json::Value& rules) {
    const std::vector<std::string> texts = RuleSelectors(node);
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        rules.append(*it);
}

// False when the node or a rule around it is switched off.
bool IsLive(const css_node_tag* node) {
    for (; node; node = node->parent)
        if (!node->enabled)
            return false;
    return true;
}

const css_node_tag* RootOf(const css_node_tag* node) {
    while (node->parent)
        node = node->parent;
    return node;
}

// A rule's key as the pages key it too: its selector text and those of the rules around it,
// without what spellings of one selector differ in.
std::vector<std::string> NamesakeKey(const css_node_tag* rule) {
    std::vector<std::string> key = RuleSelectors(rule);
    key.push_back(GetCssSelectorText(static_cast<const css_rule_tag*>(rule)));
    for (std::string& text : key)
        text = PageMessages::SelectorKey(text);
    return key;
}

std::string OwnSelectorKey(const css_node_tag* rule) {
    return PageMessages::SelectorKey(GetCssSelectorText(static_cast<const css_rule_tag*>(rule)));
}

// A rule that the pages see as a style rule: it has selectors and is no '@' block.
bool IsStyleRule(const css_node_tag* node) {
    if (node->type != CSS_NODE_RULE)
        return false;
    const auto* rule = static_cast<const css_rule_tag*>(node);
    return !rule->selectors.empty() && (rule->selectors.front().empty() || rule->selectors.front()[0] != '@');
}

Json::Value RuleSelectorArray(const css_node_tag* node) {
    Json::Value rules(Json::arrayValue);
    AppendRuleSelectors(node, rules);
    return rules;
}

void CountNamesakes(const css_node_tag* rule, int& index, int& count);

// The nearest switched-on style rule on one side of the rule, or null.
const css_node_tag* LiveNeighbour(const css_node_tag* rule, const PageMessages::SheetFacts& facts,
                                  bool before) {
    const auto at = facts.styleAt.find(rule);
    if (at == facts.styleAt.end())
        return nullptr;
    const std::vector<const css_node_tag*>& order = facts.styleRules;
    for (size_t i = at->second; before ? i-- > 0 : ++i < order.size();)
        if (IsLive(order[i]))
            return order[i];
    return nullptr;
}

// The switched-on style rule nearest to the rule in document order, before it or after it;
// null when there is none. Its index is the one it has in a copy that lacks the rule.
Json::Value Neighbour(const css_node_tag* rule, const PageMessages::SheetFacts& facts, bool before) {
    const css_node_tag* neighbour = LiveNeighbour(rule, facts, before);
    if (!neighbour)
        return Json::Value(Json::nullValue);
    const Json::Value rules = RuleSelectorArray(neighbour);
    int index = 0;
    if (const auto known = facts.sameRuleIndex.find(neighbour); known != facts.sameRuleIndex.end()) {
        index = known->second;
    } else {
        int count = 0;  // facts read for other rules: counted here
        CountNamesakes(neighbour, index, count);
    }
    if (!before && IsLive(rule) && NamesakeKey(neighbour) == NamesakeKey(rule))
        --index;
    Json::Value place(Json::objectValue);
    place["rules"] = rules;
    place["index"] = index;
    return place;
}

// Where a rule stands among its switched-on namesakes: from the facts when they counted it,
// otherwise counted here. True when the facts knew the rule.
bool AddNamesakePlace(const css_node_tag* rule, const PageMessages::SheetFacts* facts, Json::Value& context) {
    if (facts) {
        const auto index = facts->sameRuleIndex.find(rule);
        if (index != facts->sameRuleIndex.end()) {
            const auto count = facts->liveCount.find(NamesakeKey(rule));
            context["index"] = index->second;
            context["count"] = count != facts->liveCount.end() ? count->second : 0;
            return true;
        }
    }
    int place = 0, count = 0;
    CountNamesakes(rule, place, count);
    context["index"] = place;
    context["count"] = count;
    return false;
}

// Without the facts of the whole document: the rule's index and count among its switched-on
// namesakes, read in one walk that compares selector texts only.
void CountNamesakes(const css_node_tag* rule, int& index, int& count) {
    const std::vector<std::string> wanted = NamesakeKey(rule);
    index = 0;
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

// The rules of the sheet in document order, with its style rules noted in the facts.
std::vector<const css_node_tag*> ReadRuleOrder(const css_node_tag* root, PageMessages::SheetFacts& facts) {
    std::vector<const css_node_tag*> rules;
    std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
        for (const css_node_tag* child : CssChildrenOf(parent)) {
            if (child->type != CSS_NODE_RULE)
                continue;
            rules.push_back(child);
            if (IsStyleRule(child)) {
                facts.styleAt[child] = facts.styleRules.size();
                facts.styleRules.push_back(child);
            }
            walk(child);
        }
    };
    walk(root);
    return rules;
}

// Counts the namesakes of the rules whose selector text is wanted (every rule when null).
void CountRules(const std::vector<const css_node_tag*>& rules, const std::unordered_set<std::string>* wanted,
                PageMessages::SheetFacts& facts) {
    for (const css_node_tag* rule : rules) {
        if (wanted && !wanted->count(OwnSelectorKey(rule)))
            continue;
        int& count = facts.liveCount[NamesakeKey(rule)];
        facts.sameRuleIndex[rule] = count;
        if (IsLive(rule))
            ++count;
    }
}

}  // namespace

PageMessages::SheetFacts PageMessages::ReadSheet(const std::vector<const css_node_tag*>& nodes,
                                                 bool withShape) {
    SheetFacts facts;
    if (nodes.empty() || !nodes.front())
        return facts;
    const std::vector<const css_node_tag*> rules = ReadRuleOrder(RootOf(nodes.front()), facts);
    // Only rules with the selector key of a previewed rule or of its neighbours are counted:
    // keying every rule of a big sheet costs more than the walk.
    std::unordered_set<std::string> wanted;
    const auto want = [&](const css_node_tag* rule) {
        if (rule)
            wanted.insert(OwnSelectorKey(rule));
    };
    for (const css_node_tag* item : nodes) {
        while (item && item->type == CSS_NODE_DECLARATION)
            item = item->parent;
        if (!item || item->type != CSS_NODE_RULE)
            continue;
        want(item);
        want(LiveNeighbour(item, facts, true));
        want(LiveNeighbour(item, facts, false));
    }
    CountRules(rules, &wanted, facts);
    if (withShape)
        facts.shape = SheetShape(nodes.front());
    return facts;
}

PageMessages::SheetFacts PageMessages::ReadWholeSheet(const css_node_tag* node, bool withShape) {
    SheetFacts facts;
    if (!node)
        return facts;
    CountRules(ReadRuleOrder(RootOf(node), facts), nullptr, facts);
    if (withShape)
        facts.shape = SheetShape(node);
    return facts;
}

std::string PageMessages::SelectorKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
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

std::string PageMessages::Write(const Json::Value& message) {
    std::string text = WriteCompact(message);
    return base::Trim(text, " \n\r\t");
}

std::string PageMessages::Reply(const std::string& error) {
    Json::Value answer(Json::objectValue);
    if (!error.empty()) {
        answer["error"] = "1";
        answer["error_msg"] = error;
    } else {
        answer["connected"] = true;
    }
    return WriteCompact(answer) + "\n";
}

Json::Value PageMessages::Code(PageCode code) {
    Json::Value context(Json::objectValue);
    context["code"] = static_cast<int>(code);
    return Message("code", context);
}

std::string PageMessages::MakeUrlFolder(const std::string& folder) {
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
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.find('/') == std::string::npos)
        text.insert(text.begin(), '/');
    const size_t slash = text.rfind('/');
    file = text.substr(slash + 1);
    path = MakeUrlFolder(text.substr(0, slash + 1));
}

bool PageMessages::Preview(const std::string& filePath, const css_node_tag* node, bool withSheet,
                           Json::Value& message, const SheetFacts* facts, const CssStandIn* standIn) {
    if (!node)
        return false;
    const CssStandIn read = standIn ? *standIn : CssStandIn();
    const css_node_tag* shown = read.Read(node);
    if (shown->type == CSS_NODE_DECLARATION && static_cast<const css_attribute_tag*>(shown)->name.empty())
        return false;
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
        Json::Value rules(Json::nullValue);
        AppendRuleSelectors(item, rules);
        Json::Value properties(Json::arrayValue);
        const bool live = IsLive(item);
        for (const css_node_tag* listed : static_cast<const css_rule_tag*>(item)->children) {
            const css_node_tag* child = read.Read(listed);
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
            if (IsStyleRule(item) && known) {
                context["after"] = Neighbour(item, *facts, true);
                context["before"] = Neighbour(item, *facts, false);
            }
        }
    }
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
    if (standIn)
        format.standIn = *standIn;
    if (const css_rule_tag* root = AsCssRule(RootOf(node)))
        AppendCssDocument(root, format, sheet);
    DestroyCssFormatContext(format);
    return sheet;
}

bool PageMessages::InWrittenSheet(const css_node_tag* node) {
    while (node && node->type != CSS_NODE_RULE)
        node = node->parent;
    return node && IsLive(node);
}

uint64_t PageMessages::SheetShape(const css_node_tag* node) {
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    const auto feed = [&](std::string_view text) {
        for (unsigned char c : text)
            digest = (digest ^ c) * 1099511628211ull;
        digest = (digest ^ 0xffu) * 1099511628211ull;
    };
    std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
        for (const css_node_tag* child : CssChildrenOf(parent)) {
            if (child->type != CSS_NODE_RULE)
                continue;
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

bool PageMessages::CssRemove(const std::string& filePath, const css_node_tag* node, Json::Value& message,
                             const SheetFacts* facts) {
    if (!node)
        return false;
    Json::Value context(Json::objectValue);
    Json::Value rules(Json::arrayValue);
    const css_node_tag* rule = nullptr;
    if (node->type == CSS_NODE_RULE) {
        context["type"] = "rule";
        rule = node;
    } else if (node->type == CSS_NODE_DECLARATION && node->parent && node->parent->type == CSS_NODE_RULE) {
        context["type"] = "property";
        rule = node->parent;
        context["property"] = static_cast<const css_attribute_tag*>(node)->name.str();
    } else {
        return false;
    }
    AppendRuleSelectors(rule, rules);
    if (!rules.empty()) {
        AddNamesakePlace(rule, facts, context);
        context["live"] = IsLive(rule);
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
    context["path"] = MakeUrlFolder(relativeFolder);
    return Message("file_modified", context);
}
