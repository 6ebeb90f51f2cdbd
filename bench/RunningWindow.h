// The program's main window seen from an X client of the benchmark's own: a thread pings it
// (_NET_WM_PING, which the toolkit answers on its user-interface thread) every 20 ms and keeps
// the longest time a ping waited for its answer; keys and clicks go through XTest from one
// connection; and a screen rectangle can be read to count the lines of text it shows.
//
//   bench::RunningWindow window;
//   if (!window.Attach(display, pid)) ... window.Error();
//   window.StartInterval();
//   window.Click(x, y, 2); ...
//   double longest = window.LongestGapMs();
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class RunningWindow {
public:
    using Clock = std::chrono::steady_clock;

    RunningWindow() = default;
    ~RunningWindow();
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    // Finds the largest shown top-level window of process pid that takes pings (waiting up to
    // boundMs) and starts pinging it; false with Error() set.
    bool Attach(const std::string& display, pid_t pid, int boundMs = 30000);
    const std::string& Error() const { return m_error; }

    // Starts a new interval for LongestGapMs.
    void StartInterval();
    // The longest time, in the interval so far, that a ping has waited for its answer (a ping
    // still unanswered counts with its wait until now).
    double LongestGapMs();
    // Whether a ping has waited more than ms and is still unanswered, or was answered later than
    // ms after it was sent since the last call.
    bool SlowSince(double ms);
    // Pings sent and answered since Attach.
    long Sent() const { return m_sent; }
    long Answered() const { return m_answered; }

    // XTest input, each call ending with a round trip to the server.
    bool Click(int x, int y, int count = 1);
    // Presses and releases the key of keysym name ("a", "BackSpace", "Return").
    bool Key(const std::string& name);
    // The same with a modifier's key held down ("Control_L").
    bool KeyWith(const std::string& modifier, const std::string& name);
    // The number of separate bands of dark pixels, top to bottom, in the screen rectangle: the
    // text lines it shows; -1 when the screen cannot be read.
    int TextLines(int x, int y, int w, int h);

private:
    void Ping();

    void* m_input = nullptr;   // Display*: the benchmark's thread
    void* m_pinger = nullptr;  // Display*: the ping thread
    unsigned long m_window = 0;
    unsigned long m_pingAtom = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0}, m_answered{0};
    std::mutex m_mutex;
    std::map<long, Clock::time_point> m_waiting;  // sequence -> when sent
    double m_longest = 0;                         // in the interval
    double m_slowest = 0;                         // since the last SlowSince
    std::string m_error;
};

}  // namespace bench
