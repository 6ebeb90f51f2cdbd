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

// Whether text holds "*/" or the inner disabled markers "[--" and "--]", or the escaped forms
// the writer gives those inside the markers ("*\/", "[\-", "\-]"), which read back unescaped.
bool HoldsMarker(const std::string& text) {
    for (const char* marker : {"*/", "[--", "--]", "*\\/", "[\\-", "\\-]"})
        if (text.find(marker) != std::string::npos)
            return true;
    return false;
}

// Whether a rule or declaration holds "*/" or an inner marker as it is written (a value may
// come to hold one when its blanks are dropped, as "[- -" does): inside disabled markers "*/"
// takes the inner form, and the inner forms read back as comment text.
bool HoldsMarkerText(const css_node_tag* node) {
    for (const auto* child : CssChildrenOf(node)) {
        if (child->type == CSS_NODE_RULE) {
            for (const auto& selector : static_cast<const css_rule_tag*>(child)->selectors)
                if (HoldsMarker(selector))
                    return true;
        } else if (child->type == CSS_NODE_DECLARATION) {
            auto* d = static_cast<const css_attribute_tag*>(child);
            if (HoldsMarker(d->name) || HoldsMarker(FormatCssValue(d)))
                return true;
        }
        if (HoldsMarkerText(child))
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
    // inner disabled markers, a comment that reads like one, or an item holding "*/" or an inner
    // marker, which the format cannot tell from its own.
    const bool markers = text.find("[--") != std::string::npos || text.find("--]") != std::string::npos ||
                         csstest::HasCommentLikeDisabled(doc.root) || HoldsMarkerText(doc.root);
    const csstest::DumpOptions opt{true, (doc.flags & 0x44) == 0, false, true};
    if (!markers && csstest::DumpChildren(doc.root, opt) != csstest::DumpChildren(again.root, opt))
        std::abort();
    // And a save of the saved text gives the same bytes.
    std::string twice;
    again.flags = doc.flags;
    again.FormatDocument(twice);
    if (!markers && twice != written)
        std::abort();
    return 0;
}
