// A WebSocket listener for the tests: text comes back as "echo:" + text, binary reversed;
// "len:N" answers N bytes of 'r', "bad-bytes" answers Windows-1252 bytes, "close-me" makes
// the server close the connection, "throw" throws a std::exception and "throw-other" something
// else. It records what it saw.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/comm/WebSocketServer.h"

class EchoListener : public comm::IWebSocketServer {
public:
    comm::CWebSocketServer* server = nullptr;

    bool OnOpen(int id) override {
        Note("open " + std::to_string(id));
        return true;
    }
    void OnClose(int id) override { Note("close " + std::to_string(id)); }
    bool OnBinary(int id, comm::CDataBuffer& response, const char* data, unsigned length) override {
        Note("binary " + std::to_string(id) + " " + std::string(data, length));
        std::string reversed(data, length);
        std::reverse(reversed.begin(), reversed.end());
        comm::CWebSocketServer::WriteFrame(response, reversed.data(), length, 2);
        return true;
    }
    bool OnText(int id, std::string& reply, std::wstring text) override {
        const std::string narrow = base::WideToAnsi(text);
        Note("text " + std::to_string(id) + " " + narrow.substr(0, 64));
        {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(narrow);
        }
        if (narrow.compare(0, 4, "len:") == 0)
            reply.assign(std::stoul(narrow.substr(4)), 'r');
        else if (narrow == "bad-bytes")
            reply = "\xE9t\xE9";
        else if (narrow == "close-me")
            server->Close(id, 1000, "Requested shutdown");
        else if (narrow == "throw")
            throw std::runtime_error("the listener failed");
        else if (narrow == "throw-other")
            throw 7;
        else if (narrow != "silent")
            reply = "echo:" + narrow;
        return true;
    }
    void OnStop() override { Note("stop"); }

    void Note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    bool WaitCount(const std::string& prefix, int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Count(prefix) < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::string> texts;
};
