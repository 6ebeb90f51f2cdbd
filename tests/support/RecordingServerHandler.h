// A session-server handler for the tests that keeps what the server told it: every notification
// as one line of text ("joined <base> <client>", ...), and the joins, departures, removals,
// modified files, filters and rules in lists that a test takes from or copies, each wait bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/GlimmoraServerHandler.h"
#include "tests/support/Waits.h"

namespace testutil {

class RecordingServerHandler : public CGlimmoraServerHandler {
public:
    struct Client {
        ServerInfo* session = nullptr;  // not kept alive: the records outlive sessions
        int client = 0;
        std::string base, protocol;
        std::vector<std::string> files;  // sorted, at the join
    };
    struct Change {
        ServerInfo* session = nullptr;
        std::string fullPath, relativePath;
    };

    void OnClientJoined(const SessionRef& session, int clientId) override {
        Client join{session.get(), clientId, session->base, session->protocol,
                    ServerInfo::Use(*session)->files};
        std::sort(join.files.begin(), join.files.end());
        Record("joined " + session->base + " " + Id(clientId), [&] { joins.push_back(join); });
    }
    void OnClientLeft(const SessionRef& session, int clientId) override {
        Record("left " + session->base + " " + Id(clientId), [&] {
            lefts.push_back(Client{session.get(), clientId, session->base, session->protocol, {}});
        });
    }
    void OnSessionRemoved(const SessionRef& session) override {
        Record("removed " + session->base, [&] {
            removed.push_back(Client{session.get(), 0, session->base, session->protocol, {}});
        });
    }
    void OnServerStarted(bool listening) override {
        Record(listening ? "started" : "not started", [] {});
    }
    void OnServerStopped() override {
        Record("stopped", [] {});
    }
    void OnFileModified(const SessionRef& session, const char* fullPath, const char* relativePath) override {
        Record("modified " + session->base + " " + fullPath + " " + relativePath, [&] {
            modified.push_back(Change{session.get(), fullPath, relativePath});
        });
    }
    void OnUploadFailed(const SessionRef& session, const char* fullPath, const char* relativePath) override {
        Record("upload failed " + session->base + " " + fullPath + " " + relativePath, [&] {
            unsent.push_back(Change{session.get(), fullPath, relativePath});
        });
    }
    void OnApplyFilter(const SessionRef& session, const char* text) override {
        Record("filter " + session->base + " " + text, [&] { filters.push_back(text); });
    }
    void OnCreateRule(const SessionRef& session, const char* text) override {
        Record("rule " + session->base + " " + text, [&] { rules.push_back(text); });
    }

    // In the lines, client ids show as the names given here ("local" for the local client),
    // so that tests need not know them.
    void Name(int id, const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names[id] = name;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Forgets the lines (not the lists).
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    // Whether the line event is or comes within timeoutMs.
    bool WaitFor(const std::string& event, int timeoutMs = kGenerousWaitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }

    // Takes the oldest entry of list (one of the lists below), waiting at most timeoutMs.
    template <typename T>
    bool Take(std::deque<T>& list, T& out, int timeoutMs = kGenerousWaitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !list.empty(); }))
            return false;
        out = list.front();
        list.pop_front();
        return true;
    }
    template <typename T>
    size_t Count(const std::deque<T>& list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return list.size();
    }
    // What list holds now, oldest first, left in it.
    template <typename T>
    std::vector<T> Copy(const std::deque<T>& list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<T>(list.begin(), list.end());
    }

    // Read and changed only through Take, Count and Copy.
    std::deque<Client> joins, lefts, removed;
    std::deque<Change> modified, unsent;     // unsent: changes whose upload failed
    std::deque<std::string> filters, rules;  // selector texts

private:
    std::string Id(int id) {
        if (id == CGlimmoraServer::LocalClientId)
            return "local";
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_names.find(id);
        return it != m_names.end() ? it->second : std::to_string(id);
    }
    template <typename F>
    void Record(const std::string& event, F add) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
            add();
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::map<int, std::string> m_names;
};

}  // namespace testutil
