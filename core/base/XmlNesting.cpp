#include "core/base/XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace base {

namespace {

// The position just after the first end after from, or the text's end.
size_t SkipPast(const std::string& text, size_t from, const char* end) {
    const size_t found = text.find(end, from);
    return found == std::string::npos ? text.size() : found + std::strlen(end);
}

bool StartsAt(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

}  // namespace

size_t XmlNestingDepth(const std::string& text) {
    size_t depth = 0;
    size_t deepest = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (StartsAt(text, i, "<!--")) {
            i = SkipPast(text, i + 4, "-->");
        } else if (StartsAt(text, i, "<![CDATA[")) {
            i = SkipPast(text, i + 9, "]]>");
        } else if (StartsAt(text, i, "<?")) {
            i = SkipPast(text, i + 2, "?>");
        } else if (StartsAt(text, i, "<!")) {
            i = SkipPast(text, i + 2, ">");
        } else if (StartsAt(text, i, "</")) {
            if (depth > 0)
                --depth;
            i = SkipPast(text, i + 2, ">");
        } else {
            // A start tag: read to its '>' over quoted values; "/>" closes it at once.
            size_t j = i + 1;
            bool empty = false;
            while (j < text.size() && text[j] != '>') {
                if (text[j] == '"' || text[j] == '\'') {
                    const size_t close = text.find(text[j], j + 1);
                    j = close == std::string::npos ? text.size() : close + 1;
                    continue;
                }
                empty = text[j] == '/' && j + 1 < text.size() && text[j + 1] == '>';
                ++j;
            }
            if (!empty)
                deepest = std::max(deepest, ++depth);
            i = j + 1;
        }
    }
    return deepest;
}

}  // namespace base
