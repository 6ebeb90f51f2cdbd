// A running instance for the single-instance tests: it becomes the single instance in the given
// runtime folder and prints "ready", then one line per request ("activate", "close",
// "line <text>") until it is asked to close. With "hang", a handed-over text blocks it for good.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/base/CallDispatcher.h"
#include "core/base/SingleInstance.h"

namespace {

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Plays the user-interface thread: the main thread runs the queued calls in order.
class QueueDispatcher : public base::ICallDispatcher {
public:
    void Dispatch(std::function<void()> call) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_changed.notify_one();
    }

    void RunUntil(const bool& quit) {
        while (!quit) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_calls.empty(); });
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_calls;
};

class Listener : public ILIMIT_SINGLE_INSTANCE {
public:
    explicit Listener(bool hang) : m_hang(hang) {}
    void OnClose() override {
        Print("close");
        quit = true;
    }
    void OnActivate() override { Print("activate"); }
    void OnCommandLine(const char* text) override {
        while (m_hang)
            pause();
        Print(std::string("line ") + text);
    }
    bool quit = false;

private:
    const bool m_hang;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <runtime folder> [hang]\n", argv[0]);
        return 2;
    }
    Listener listener(argc > 2 && std::string(argv[2]) == "hang");
    QueueDispatcher ui;
    CSingleInstance guard(&listener, &ui, argv[1]);
    if (!guard.Create()) {
        Print("create failed: " + guard.GetLastError());
        return 1;
    }
    Print("ready");
    ui.RunUntil(listener.quit);
    return 0;
}
