/*
 * Walks a root's top-level nodes across calls, and each call hands out whole top-level trees until
 * about budget nodes are counted. Between calls it remembers the next node itself, not only its
 * index, so inserts or removals in the list do not make it skip or repeat nodes.
 */
#include "views/model/DocumentSlices.h"

#include <algorithm>

#include "css/CssNodes.h"

void DocumentSlices::Start(const css_rule_tag* root) {
    m_running = root != nullptr;
    m_next = 0;
    m_node = nullptr;
}

void DocumentSlices::Stop() {
    m_running = false;
    m_next = 0;
    m_node = nullptr;
}

bool DocumentSlices::Next(const css_rule_tag* root, size_t budget, std::vector<const css_node_tag*>& tops) {
    if (!m_running || !root)
        return false;
    const auto& nodes = root->children;
    // When the list has changed, the remembered node is looked up again; if it is gone, the walk
    // restarts from index 0.
    if (m_node && (m_next >= nodes.size() || nodes[m_next] != m_node)) {
        const auto found = std::find(nodes.begin(), nodes.end(), m_node);
        m_next = found != nodes.end() ? static_cast<size_t>(found - nodes.begin()) : 0;
    }
    size_t rules = 0;
    // The budget is checked only between top-level nodes, so one large tree can exceed it. Each
    // top node counts whatever its type, and below it only nested rules count.
    for (; m_next < nodes.size() && rules < budget; ++m_next) {
        const css_node_tag* node = nodes[m_next];
        tops.push_back(node);
        std::vector<const css_node_tag*> open = {node};
        while (!open.empty()) {
            const css_node_tag* item = open.back();
            open.pop_back();
            ++rules;
            if (item->type == CSS_NODE_RULE)
                for (const css_node_tag* child : CssChildrenOf(item))
                    if (child->type == CSS_NODE_RULE)
                        open.push_back(child);
        }
    }
    m_node = m_next < nodes.size() ? nodes[m_next] : nullptr;
    // Once the end is reached the walk stops, and later calls return false until Start.
    m_running = m_node != nullptr;
    return true;
}
