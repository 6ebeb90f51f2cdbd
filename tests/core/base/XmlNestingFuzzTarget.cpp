// Fuzz entry: on any text the nesting scan that guards TinyXML measures at least the element depth
// TinyXML reaches, with white space condensed or kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/XmlNesting.h"
#include "tests/core/base/XmlParserDepth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t scanned = base::XmlNestingDepth(text);
    for (const bool condense : {true, false}) {
        const size_t nested = xmltest::ParserDepth(text, condense);
        if (scanned < nested) {
            std::fprintf(stderr, "the scan measured %zu, TinyXML nested %zu (white space %s)\n", scanned,
                         nested, condense ? "condensed" : "kept");
            std::abort();
        }
    }
    return 0;
}
