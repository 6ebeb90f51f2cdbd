// What the Editor page needs of the running program; the application fills it in. None of the
// pointers is owned; each must outlive the page.
#pragma once

class CGlimmoraServer;

namespace views {

struct EditViewServices {
    CGlimmoraServer* server = nullptr;
};

}  // namespace views
