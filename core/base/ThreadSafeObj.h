// Message objects that worker threads hand to windows of the user-interface thread: a type
// code, named values and a target. The sender creates one with new, sets its values and posts it
// to the target's window (the registered message "CThreadSafeObj::WM_THREAD_MSG"); the
// application's event filter calls the target on the user-interface thread and deletes the
// object. Every live object is kept in a registry, so that objects that were never delivered are
// deleted at process exit.
//
//   auto* obj = new base::CThreadSafeObj(4, page);  // any thread
//   obj->SetClient(clientId);
//   obj->SetServer(sessionId);
//   window.PostThreadSafeObj(obj);                  // the sender never touches it again
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace base {

class CThreadSafeObj;

// The receiver of message objects; called on the user-interface thread. The object is deleted
// right after the call returns, so the target copies what it keeps.
class CThreadSafeObjHandle {
public:
    virtual void OnThreadSafeObj(int type, CThreadSafeObj* obj) = 0;

protected:
    ~CThreadSafeObjHandle() = default;
};

struct ThreadSafeValue {
    enum Kind { kText = 0, kClient = 3, kServer = 4 };
    int kind = kText;
    std::string text;     // kText
    intptr_t number = 0;  // kClient, kServer: pointer-sized
};

class CThreadSafeObj {
public:
    // Lists the object in the registry; the first object of the process also registers the exit
    // clean-up DeleteAllLive.
    CThreadSafeObj(int type, CThreadSafeObjHandle* target);
    // Unlists the object.
    virtual ~CThreadSafeObj();
    CThreadSafeObj(const CThreadSafeObj&) = delete;
    CThreadSafeObj& operator=(const CThreadSafeObj&) = delete;

    // A name that already holds a value keeps its first value.
    void SetString(const char* name, const char* text);
    void SetClient(intptr_t value);
    void SetServer(intptr_t value);

    // The stored text; null when the name holds no text.
    const char* GetString(const char* name) const;
    // The stored numbers; 0 when absent.
    intptr_t GetClient() const;
    intptr_t GetServer() const;

    int GetType() const { return m_type; }
    CThreadSafeObjHandle* GetTarget() const { return m_target; }

    // Deletes every live object, first created first (the exit clean-up).
    static void DeleteAllLive();
    static size_t GetLiveCount();

private:
    void SetValue(const std::string& name, ThreadSafeValue value);
    intptr_t GetNumber(const char* name, int kind) const;

    std::map<std::string, ThreadSafeValue> m_values;
    int m_type;
    CThreadSafeObjHandle* m_target;  // not owned
};

// A window of the user-interface thread as the senders of message objects see it (the toolkit's
// is core/ui's CThreadSafeObjWindow), so that code without windows can post to one.
class IThreadSafeObjWindow {
public:
    // Any thread: posts "CThreadSafeObj::WM_THREAD_MSG" with obj; from then on the sender does
    // not touch it. False when the post failed: the object then stays listed until exit.
    virtual bool PostThreadSafeObj(CThreadSafeObj* obj) = 0;
    // The user-interface thread: runs call once that thread has handled what waits for it and is
    // idle (calls queued by it wait for the next idle time). Calls not run yet go with the window.
    virtual void CallWhenIdle(std::function<void()> call) = 0;

protected:
    ~IThreadSafeObjWindow() = default;
};

// The number of the registered message "CThreadSafeObj::WM_THREAD_MSG" (registered at start-up).
int GetThreadSafeObjMessage();

}  // namespace base
