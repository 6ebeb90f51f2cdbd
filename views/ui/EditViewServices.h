// What the Editor page needs of the running program; the application fills it in. None of the
// pointers is owned; each must outlive the page. A field left null has the default its comment
// names.
#pragma once

#include <functional>
#include <memory>

class CGlimmoraServer;
class CCSSParser;
struct CssColorList;
class wxWindow;
class IEditViewPrompts;

namespace controls {
class ThemeResources;
}

namespace views {

struct EditViewServices {
    // null: the page shows no sessions.
    CGlimmoraServer* server = nullptr;
    // The document every view shares; null: the page keeps one of its own.
    CCSSParser* document = nullptr;
    // The colour table in use now; empty or giving null: colours are not named.
    std::function<std::shared_ptr<const CssColorList>()> colors = nullptr;
    // null or not created: the system's colours and font.
    const controls::ThemeResources* theme = nullptr;
    // The page's questions; null: the program's message boxes.
    IEditViewPrompts* prompts = nullptr;
    // Brought to the top when a page picks an element; null: the page's own top-level window.
    wxWindow* mainWindow = nullptr;
};

}  // namespace views
