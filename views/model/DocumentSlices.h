// A walk over a document's top-level items a slice at a time, each slice holding up to a budget
// of rules (a rule with the rules inside it counts as many). Each slice reads the document as it
// stands: the place is kept by its node, so that items put in or taken out before it meanwhile
// neither skip nor repeat one; when that node has gone the walk starts again from the first item.
#pragma once

#include <cstddef>
#include <vector>

struct css_node_tag;
struct css_rule_tag;

class DocumentSlices {
public:
    // From the first top-level item of root; nothing to walk without a root.
    void Start(const css_rule_tag* root);
    void Stop();
    bool IsRunning() const { return m_running; }
    // The next slice of root's top-level items into tops; false (tops untouched) when the walk
    // is not running or there is no root. The walk ends with the slice that takes the last item.
    bool Next(const css_rule_tag* root, size_t budget, std::vector<const css_node_tag*>& tops);

private:
    bool m_running = false;
    // The top-level node the walk goes on from, at its index when last seen.
    size_t m_next = 0;
    const css_node_tag* m_node = nullptr;
};
