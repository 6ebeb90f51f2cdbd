// Fuzz entry: any bytes parse and write without a crash, and the trees are sound and bounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssColors.h"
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
    return 0;
}
