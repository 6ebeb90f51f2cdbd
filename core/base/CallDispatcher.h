// Hands calls to another thread, usually the user-interface thread, which runs them in order:
// the posted window messages that are not the session server's news (those travel as message
// objects, core/base/ThreadSafeObj.h).
#pragma once

#include <functional>

namespace base {

class ICallDispatcher {
public:
    // Queues call; it runs later on the dispatcher's thread (or never, when that thread has ended).
    virtual void Dispatch(std::function<void()> call) = 0;

protected:
    ~ICallDispatcher() = default;
};

}  // namespace base
