// The files served to browsers, embedded in the program at build time and found by type and
// number: the page script, the Flash fallback movie, the bookmarklet page, its style sheet
// and the font.
#pragma once

#include <cstddef>
#include <string>

namespace resources {

struct Resource {
    const char* type;
    int number;
    const unsigned char* data;
    std::size_t size;
};

// Types and numbers of the served files.
constexpr int kPageScript = 319;        // "JS": the page script, without its connect block
constexpr int kFlashMovie = 322;        // "SWF": the WebSocket fallback movie
constexpr int kBookmarkletPage = 358;   // "HTML": the bookmarklet page with its placeholder
constexpr int kBookmarkletSheet = 360;  // "CSS": the bookmarklet page's style sheet
constexpr int kFont = 362;              // "TTF": Raleway Thin

// The resource of that type and number, or null.
const Resource* FindResource(const std::string& type, int number);
// Its bytes as a string; empty when there is none.
std::string LoadResource(const std::string& type, int number);

}  // namespace resources
