// A child process of a test: a program started with an argument vector (or a function run in a
// forked child), with its input and output on pipes or its output on a file when asked. Every
// wait on it is bounded; the destructor kills it, its process group and its descendants, and
// reaps it, so that no test leaves a process behind.
//
//   testutil::ChildProcess::Options options;
//   options.pipeOutput = true;
//   testutil::ChildProcess peer({"/usr/bin/node", script}, options);
//   ASSERT_TRUE(peer.WaitReady());          // the first byte it writes
//   std::string line;
//   ASSERT_TRUE(peer.ReadLine(line));
//   EXPECT_EQ(peer.WaitExit(), 0);
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Waits.h"

namespace testutil {

// How a ChildProcess starts.
struct ChildOptions {
    // "NAME=value" entries that replace or extend the test's environment.
    std::vector<std::string> environment;
    // Names left out of the child's environment.
    std::vector<std::string> unset;
    // Standard output and error go to this file (created; appended to with appendOutput);
    // "" keeps the test's own. pipeOutput takes standard output instead.
    std::string outputFile;
    bool appendOutput = false;
    // Standard input from Write (else from /dev/null when outputFile is set, or the test's).
    bool pipeInput = false;
    // Standard output readable by WaitReady, ReadLine and ReadAll.
    bool pipeOutput = false;
    // A session (and so a process group) of its own: Stop and Signal reach its children.
    bool ownGroup = false;
    // A program named without '/' is looked up in PATH.
    bool searchPath = false;
    // Killed when the thread that started it ends (the test, when it dies without its
    // clean-up); off for children started by a thread that ends before them.
    bool dieWithStarter = true;
};

class ChildProcess {
public:
    using Options = ChildOptions;

    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& args, const Options& options);
    explicit ChildProcess(const std::vector<std::string>& args) : ChildProcess(args, Options()) {}
    // Runs body in a forked child; what it returns (0..255) is the exit code.
    explicit ChildProcess(const std::function<int()>& body, const Options& options = Options());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Whether the child was started (a program that could not be executed ends with 127).
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Whether it has ended (it is then reaped); never waits.
    bool Ended();
    // Waits at most boundMs for its end: the exit code, or 128 + the signal that ended it;
    // nothing when it still runs (it is left running).
    std::optional<int> WaitExit(int boundMs = kGenerousWaitMs);
    // Whether a signal ended it (known once it has ended).
    bool EndedBySignal() const { return m_signalled; }

    // With pipeOutput: waits at most boundMs for the first byte it writes, its sign that it is
    // ready. The byte stays for ReadLine.
    bool WaitReady(int boundMs = kGenerousWaitMs);
    // With pipeOutput: the next line it writes, without the line end; false when its output
    // ends or nothing whole comes within boundMs.
    bool ReadLine(std::string& line, int boundMs = kGenerousWaitMs);
    // With pipeOutput: everything it writes until its output ends or boundMs pass.
    std::string ReadAll(int boundMs = kGenerousWaitMs);
    // With pipeInput: writes text to its input; false when it cannot take it all.
    bool Write(const std::string& text);
    void CloseInput();

    // Sends sig to the child (to its group with ownGroup).
    void Signal(int sig);
    // Its live descendants, children first (servers that fork per connection, and theirs).
    std::vector<pid_t> Descendants() const;
    // Kills its descendants, deepest first, but not the child itself.
    void KillDescendants();
    // Ends it and reaps it. With graceMs its input is closed and it gets graceMs to end by
    // itself, then SIGTERM and graceMs more; then SIGKILL for it, its group and descendants.
    // The exit code as WaitExit gives it; nothing when it was not running.
    std::optional<int> Stop(int graceMs = 0);

private:
    void Launch(const std::vector<std::string>& args, const std::function<int()>* body,
                const Options& options);
    bool Fill(int boundMs);
    void CloseDescriptors();

    pid_t m_pid = -1;
    bool m_ownGroup = false;
    std::optional<int> m_exit;
    bool m_signalled = false;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

// Runs args to its end with input on its standard input and its output and errors appended to
// logFile ("" drops them); killed past boundMs. The exit code, -1 when it did not end in time,
// 127 when it could not run.
int RunProgram(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& logFile = "", int boundMs = 120000);

// Runs body in a forked child and returns its result (an exit code 0..255), or -1 when the child
// died or did not end within the bound (it is then killed).
int RunInChild(const std::function<int()>& body, int boundSeconds = 60);
// The same with the child's standard output on a pipe: output gets everything it wrote.
int RunInChild(const std::function<int()>& body, std::string& output, int boundSeconds = 60);

}  // namespace testutil
