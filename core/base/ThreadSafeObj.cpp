/*
 * Tracks every live CThreadSafeObj in one process-wide list, in order of creation. Constructors
 * add themselves and destructors remove themselves. DeleteAllLive deletes from the front until the
 * list is empty, and it is also registered to run once at process exit. Each object keeps named
 * typed values: text, a client number or a server number. A name keeps its first value.
 */
#include "core/base/ThreadSafeObj.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <mutex>

#include "platform/RegisteredMessages.h"

namespace base {

namespace {

// The live objects in order of creation, guarded by a lock of their own.
struct LiveRegistry {
    std::mutex mutex;
    std::list<CThreadSafeObj*> objects;
};

// A function-local static, so it is built on first use from any translation unit.
LiveRegistry& Registry() {
    static LiveRegistry registry;
    return registry;
}

// Built during static initialisation, before any object can exist; the message is registered
// at the same time.
const LiveRegistry& s_registry = Registry();
// Calling it here registers the message name before any object can use it.
const int s_threadMessage = GetThreadSafeObjMessage();

void DeleteAllLiveAtExit() {
    CThreadSafeObj::DeleteAllLive();
}

}  // namespace

int GetThreadSafeObjMessage() {
    static const int number = platform::RegisterMessageName("CThreadSafeObj::WM_THREAD_MSG");
    return number;
}

CThreadSafeObj::CThreadSafeObj(int type, CThreadSafeObjHandle* target) : m_type(type), m_target(target) {
    LiveRegistry& registry = Registry();
    // Registered after the registry exists, so it runs before the registry's own destructor.
    static std::once_flag exitCleanup;
    // call_once registers the exit handler a single time, however many objects are built or
    // threads race.
    std::call_once(exitCleanup, [] { std::atexit(DeleteAllLiveAtExit); });
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.objects.push_back(this);
}

CThreadSafeObj::~CThreadSafeObj() {
    LiveRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = std::find(registry.objects.begin(), registry.objects.end(), this);
    if (it != registry.objects.end())
        registry.objects.erase(it);
}

// The lock is released before each delete because the destructor takes the same non-recursive
// mutex. The front is read again each pass because the deleted object has unlinked itself.
void CThreadSafeObj::DeleteAllLive() {
    LiveRegistry& registry = Registry();
    for (;;) {
        CThreadSafeObj* first = nullptr;
        {
            std::lock_guard<std::mutex> lock(registry.mutex);
            if (registry.objects.empty())
                return;
            first = registry.objects.front();
        }
        delete first;  // unlinks itself
    }
}

size_t CThreadSafeObj::GetLiveCount() {
    LiveRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.objects.size();
}

// For example, SetClient(5) followed by SetClient(7) leaves GetClient returning 5.
void CThreadSafeObj::SetValue(const std::string& name, ThreadSafeValue value) {
    m_values.emplace(name, std::move(value));  // keeps a value already stored under the name
}

void CThreadSafeObj::SetString(const char* name, const char* text) {
    if (!name)
        return;
    ThreadSafeValue value;
    value.kind = ThreadSafeValue::kText;
    value.text = text ? text : "";
    SetValue(name, std::move(value));
}

void CThreadSafeObj::SetClient(intptr_t number) {
    ThreadSafeValue value;
    value.kind = ThreadSafeValue::kClient;
    value.number = number;
    SetValue("client", std::move(value));
}

void CThreadSafeObj::SetServer(intptr_t number) {
    ThreadSafeValue value;
    value.kind = ThreadSafeValue::kServer;
    value.number = number;
    SetValue("server", std::move(value));
}

// Gives null when the name is missing or holds a number. The pointer stays valid while the object
// lives, because stored values are never replaced.
const char* CThreadSafeObj::GetString(const char* name) const {
    if (!name)
        return nullptr;
    const auto it = m_values.find(name);
    return it != m_values.end() && it->second.kind == ThreadSafeValue::kText ? it->second.text.c_str()
                                                                             : nullptr;
}

// A kind mismatch gives 0. A "client" name set by SetString therefore makes GetClient return 0,
// and SetClient cannot replace it.
intptr_t CThreadSafeObj::GetNumber(const char* name, int kind) const {
    const auto it = m_values.find(name);
    return it != m_values.end() && it->second.kind == kind ? it->second.number : 0;
}

intptr_t CThreadSafeObj::GetClient() const {
    return GetNumber("client", ThreadSafeValue::kClient);
}

intptr_t CThreadSafeObj::GetServer() const {
    return GetNumber("server", ThreadSafeValue::kServer);
}

}  // namespace base
