// Fuzz entry: any bytes parse and write without a crash, and the trees are sound and bounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssColors.h"
#include "css/CssWriter.h"
#include "tests/css/CssTreeDump.h"

namespace {

const CssColorList& FuzzColors() {
    static CssColorList* list = [] {
        auto* l = new CssColorList;
        for (const char* name : {"Red", "Arial", "GreenYellow"}) {
            auto e = std::make_unique<CssColorEntry>();
            e->name = name;
            e->lowerName = base::ToLowerCopy(name);
            l->index.emplace(e->lowerName, l->entries.size());
            l->entries.push_back(std::move(e));
        }
        return l;
    }();
    return *list;
}

// Whether a rule or declaration holds "*/" as it is written: inside disabled markers it takes
// the inner form, which reads back as text.
bool HoldsCommentEnd(const css_node_tag* node) {
    for (const auto* child : node->children) {
        if (child->type == CSS_NODE_RULE) {
            for (const auto& selector : static_cast<const css_rule_tag*>(child)->selectors)
                if (selector.find("*/") != std::string::npos)
                    return true;
        } else if (child->type == CSS_NODE_DECLARATION) {
            auto* d = static_cast<const css_attribute_tag*>(child);
            if (d->name.find("*/") != std::string::npos || FormatCssValue(d).find("*/") != std::string::npos)
                return true;
        }
        if (HoldsCommentEnd(child))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CCSSParser doc;
    doc.Parse(&FuzzColors(), text);
    if (!csstest::TreeIsSound(doc.root, 0, CCSSParser::kMaxNesting + 2))
        std::abort();
    // Written under flags taken from the input, the text reads back into a sound tree too.
    doc.flags = size ? data[0] : 0;
    std::string written;
    doc.FormatDocument(written);
    CCSSParser again;
    again.Parse(&FuzzColors(), written);
    if (!csstest::TreeIsSound(again.root, 0, CCSSParser::kMaxNesting + 2))
        std::abort();
    // The written text reads back as the same tree, except where the text itself holds the
    // inner disabled markers, a comment that reads like one, or an item holding "*/", which the
    // format cannot tell from its own.
    const bool markers = text.find("[--") != std::string::npos || text.find("--]") != std::string::npos ||
                         csstest::HasCommentLikeDisabled(doc.root) || HoldsCommentEnd(doc.root);
    const csstest::DumpOptions opt{true, (doc.flags & 0x44) == 0, false, true};
    if (!markers && csstest::DumpChildren(doc.root, opt) != csstest::DumpChildren(again.root, opt))
        std::abort();
    return 0;
}
