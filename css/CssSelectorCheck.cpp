/*
 * Parses outside selector text with "{}" appended into a throwaway holder and keeps the result
 * only as a detached empty rule with selectors; any other parse is freed and gives null.
 */
#include "css/CssSelectorCheck.h"

#include "css/CCSSParser.h"
#include "css/CssWriter.h"

CssDetachedRule CssSelectorCheck::Read(CCSSParser& document, const std::string& text) {
    if (text.empty() || text.size() > kMaxLength)
        return nullptr;
    css_rule_tag holder;
    document.ParseInto(text + "{}", &holder);
    CssDetachedRule rule;
    if (holder.children.size() == 1 && AsCssRule(holder.children[0])) {
        rule.reset(AsCssRule(holder.children[0]));
        rule->parent = nullptr;
    } else {
        for (css_node_tag* node : holder.children)
            FreeCssNode(node);
    }
    // Nothing taken or freed above is left in the holder.
    holder.children.clear();
    if (rule &&
        (!rule->children.empty() || rule->selectors.empty() || GetCssSelectorText(rule.get()).empty()))
        return nullptr;
    return rule;
}
