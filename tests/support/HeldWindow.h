// A window that plays the user-interface thread for message objects: posted objects and idle
// calls wait, in the order they came, until the test runs them; an object is then handed to its
// target and deleted, as the application's event filter does.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/base/ThreadSafeObj.h"

namespace testutil {

class HeldWindow : public base::IThreadSafeObjWindow {
public:
    ~HeldWindow() {
        for (Entry& entry : m_entries)
            delete entry.obj;
    }
    bool PostThreadSafeObj(base::CThreadSafeObj* obj) override {
        if (!obj)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({obj, {}});
        return true;
    }
    void CallWhenIdle(std::function<void()> call) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({nullptr, std::move(call)});
    }
    // Objects and idle calls waiting.
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    // Runs what waits now (not what that posts).
    void RunAll() {
        std::deque<Entry> entries;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            entries.swap(m_entries);
        }
        for (Entry& entry : entries) {
            if (entry.obj) {
                std::unique_ptr<base::CThreadSafeObj> obj(entry.obj);
                if (obj->GetTarget())
                    obj->GetTarget()->OnThreadSafeObj(obj->GetType(), obj.get());
            } else {
                entry.call();
            }
        }
    }

private:
    struct Entry {
        base::CThreadSafeObj* obj;
        std::function<void()> call;
    };
    std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

}  // namespace testutil
