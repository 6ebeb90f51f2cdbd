// Hands calls to the toolkit's main thread: each call runs from the application's event loop.
#pragma once

#include "core/base/CallDispatcher.h"

namespace base {

class CWxCallDispatcher : public ICallDispatcher {
public:
    // Thread-safe; without an application object the call is dropped.
    void Dispatch(std::function<void()> call) override;
};

}  // namespace base
