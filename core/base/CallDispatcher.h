// Hands calls to another thread, usually the user-interface thread, which runs them in order.
#pragma once

#include <functional>

namespace base {

class ICallDispatcher {
public:
    // Queues call; it runs later on the dispatcher's thread (or never, when that thread has ended).
    virtual void Dispatch(std::function<void()> call) = 0;
    // Queues call to run on the dispatcher's thread once it has run what waits there and is idle
    // (a thread that cannot tell runs it as Dispatch does).
    virtual void DispatchWhenIdle(std::function<void()> call) { Dispatch(std::move(call)); }

protected:
    ~ICallDispatcher() = default;
};

}  // namespace base
