/*
 * Starts a child process by fork, running either a program through execve or a function inside the
 * child, with optional pipes to its standard input and output, an output file, a session of its
 * own and death together with its starter. The parent keeps the pid, its ends of the pipes and a
 * read buffer: Fill appends what one read returns, and ReadLine and ReadAll take text from that
 * buffer. Ended reaps without blocking and caches the exit code, which WaitExit polls for. Stop
 * escalates from closing input to SIGTERM to SIGKILL of the descendants and the child, then resets
 * the object. A killed child reports 128 plus the signal number.
 */
#include "tests/support/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

// POSIX provides this variable but unistd.h need not declare it.
extern char** environ;

namespace testutil {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with the options' changes.
std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options) {
    // Matches "NAME=..." only: a name that merely prefixes a longer one, such as PATH against
    // PATHEXT=x, does not match, because the next character must be '='.
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() &&
               entry[name.size()] == '=';
    };
    std::vector<std::string> result;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : options.unset)
            dropped = dropped || named(entry, name);
        // An inherited entry is dropped when unset names it or when options.environment sets the
        // same name; the new values are appended afterwards, so they replace the inherited ones.
        for (const std::string& change : options.environment)
            dropped = dropped || named(entry, change.substr(0, change.find('=')));
        if (!dropped)
            result.push_back(entry);
    }
    result.insert(result.end(), options.environment.begin(), options.environment.end());
    return result;
}

// program itself when it names a path, else the first match in PATH.
std::string FindProgram(const std::string& program, bool searchPath) {
    // A name containing a slash is used as given; otherwise PATH is searched here, because execve
    // does no search of its own.
    if (!searchPath || program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets the last segment, which has no trailing colon, be tried. For "/a:/b" (size 5):
    // end 2 tries "/a", start 3; find gives npos, end is 5, "/b" is tried, start 6 ends the loop.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    // If nothing is found the name is returned unchanged; execve then fails and the child exits
    // with 127.
    return program;
}

// The pointers point into the texts' own buffers and end with the null entry that execve expects,
// so the texts must outlive the result and must not be resized.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

int ExitCode(int status) {
    // For example, a child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Retries when a signal interrupts the wait; with WNOHANG it returns false while the child is
// still running.
bool WaitFor(pid_t pid, int& status, int flags) {
    pid_t done;
    do
        done = ::waitpid(pid, &status, flags);
    while (done < 0 && errno == EINTR);
    return done == pid;
}

}  // namespace

// Empty args launches nothing.
ChildProcess::ChildProcess(const std::vector<std::string>& args, const Options& options) {
    if (!args.empty())
        Launch(args, nullptr, options);
}

// The body runs in the forked child, and its return value, masked to 0–255, becomes the exit code.
ChildProcess::ChildProcess(const std::function<int()>& body, const Options& options) {
    Launch({}, &body, options);
}

ChildProcess::~ChildProcess() {
    Stop();
}

// Delegates to move assignment, which first stops whatever this object holds.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

// Moving an object onto itself does nothing; the source is left with pid -1 and no descriptors, so
// its destructor stops nothing.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_ownGroup = other.m_ownGroup;
        m_exit = std::exchange(other.m_exit, std::nullopt);
        m_signalled = other.m_signalled;
        m_input = std::exchange(other.m_input, -1);
        m_output = std::exchange(other.m_output, -1);
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

void ChildProcess::Launch(const std::vector<std::string>& args, const std::function<int()>* body,
                          const Options& options) {
    // Everything the child needs is made before the fork: after it, a child of a threaded
    // process may only make plain system calls.
    std::vector<std::string> argv = args;
    if (!argv.empty())
        argv[0] = FindProgram(argv[0], options.searchPath);
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of exec'd programs, while the dup2 copies on descriptors 0
    // and 1 stay open. If a pipe fails, the descriptors already made are closed and the object
    // stays unstarted.
    if ((options.pipeInput && ::pipe2(input, O_CLOEXEC) != 0) ||
        (options.pipeOutput && ::pipe2(output, O_CLOEXEC) != 0)) {
        for (int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    const int fileFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendOutput ? O_APPEND : O_TRUNC);
    const char* file = options.outputFile.empty() ? nullptr : options.outputFile.c_str();
    const pid_t parent = ::getpid();
    // Flushes stdio first so the child does not write out the parent's pending buffered output a
    // second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test process that dies without its clean-up takes its children along.
        if (options.dieWithStarter) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the starter died before prctl took effect, the child has already been reparented
            // and would never get the signal, so it exits at once.
            if (::getppid() != parent)
                ::_exit(127);
        }
        // setsid makes the child the leader of a new process group whose id equals its pid, which
        // Signal and Stop use to reach the whole group.
        if (options.ownGroup)
            ::setsid();
        // With an output file, stdout and stderr go to it and stdin reads /dev/null; the pipe dup2
        // calls below come after and override these.
        if (file) {
            const int fd = ::open(file, fileFlags, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (none >= 0)
                ::dup2(none, 0);
        }
        if (input[0] >= 0)
            ::dup2(input[0], 0);
        if (output[1] >= 0)
            ::dup2(output[1], 1);
        // _exit skips the atexit handlers and stdio flushing inherited from the parent.
        if (body)
            ::_exit((*body)() & 0xFF);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // The parent closes the child's ends so that the output pipe reports EOF once every writer has
    // closed, and the child sees EOF on input after CloseInput.
    for (int fd : {input[0], output[1]})
        if (fd >= 0)
            ::close(fd);
    // fork failed: the parent's ends are closed too and the object stays unstarted.
    if (pid < 0) {
        for (int fd : {input[1], output[0]})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    m_pid = pid;
    m_ownGroup = options.ownGroup;
    m_input = input[1];
    m_output = output[0];
}

bool ChildProcess::Ended() {
    // Once reaped, the pid can no longer be waited on, so the cached code is the only record.
    if (m_exit)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (WaitFor(m_pid, status, WNOHANG)) {
        m_exit = ExitCode(status);
        m_signalled = WIFSIGNALED(status);
    }
    return m_exit.has_value();
}

// Polls every 5 ms. It returns nullopt on timeout or when nothing was started, and the child keeps
// running after a timeout.
std::optional<int> ChildProcess::WaitExit(int boundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!Ended()) {
        if (m_pid <= 0 || Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exit;
}

// Does one read of up to 4096 bytes once poll reports data; it returns false on timeout, poll
// error, EOF or read error.
bool ChildProcess::Fill(int boundMs) {
    if (m_output < 0)
        return false;
    pollfd ready{m_output, POLLIN, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, boundMs);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return false;
    char chunk[4096];
    const ssize_t got = ::read(m_output, chunk, sizeof chunk);
    if (got <= 0)
        return false;
    m_buffer.append(chunk, static_cast<size_t>(got));
    return true;
}

// Data already buffered counts as ready, without polling.
bool ChildProcess::WaitReady(int boundMs) {
    return !m_buffer.empty() || Fill(boundMs);
}

// Returns the line without its newline; a trailing fragment with no newline stays in the buffer
// when the stream ends or the time runs out.
bool ChildProcess::ReadLine(std::string& line, int boundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (!Fill(LeftMs(deadline)))
            return false;
    }
}

// Reads until EOF, error or the deadline, then hands over the buffer and empties it, including any
// partial line.
std::string ChildProcess::ReadAll(int boundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (LeftMs(deadline) > 0 && Fill(LeftMs(deadline))) {
    }
    return std::exchange(m_buffer, std::string());
}

bool ChildProcess::Write(const std::string& text) {
    if (m_input < 0)
        return false;
    // A child that has gone makes the write fail; the SIGPIPE it raises is held and dropped.
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
    size_t done = 0;
    bool broken = false;
    // Loops because a pipe write may accept only part of the text.
    while (done < text.size()) {
        const ssize_t n = ::write(m_input, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (broken && errno == EPIPE) {
        const timespec none{0, 0};
        ::sigtimedwait(&pipe, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return !broken;
}

void ChildProcess::CloseInput() {
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

void ChildProcess::Signal(int sig) {
    // Sends nothing once the child is reaped, since its pid may by then belong to another process.
    if (m_pid <= 0 || m_exit)
        return;
    ::kill(m_ownGroup ? -m_pid : m_pid, sig);
}

// Walks /proc breadth first: each round reads every process's stat and keeps those whose parent is
// in the previous generation. Non-numeric entries give atoi 0 and are skipped.
std::vector<pid_t> ChildProcess::Descendants() const {
    std::vector<pid_t> result;
    if (m_pid <= 0)
        return result;
    std::vector<pid_t> parents{m_pid};
    while (!parents.empty()) {
        std::vector<pid_t> next;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc)) {
                const pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
                if (child <= 0)
                    continue;
                const std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
                // The command name in parentheses can itself contain spaces and ')', so parsing
                // starts after the last ')', where the state and the parent pid follow.
                const size_t close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                char state = 0;
                int parent = 0;
                // Zombies are skipped because they have already ended.
                if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z')
                    continue;
                for (pid_t p : parents)
                    if (parent == p)
                        next.push_back(child);
            }
            ::closedir(proc);
        }
        result.insert(result.end(), next.begin(), next.end());
        parents = next;
    }
    return result;
}

// Walking the list in reverse kills the deepest generation first, before its parents.
void ChildProcess::KillDescendants() {
    const std::vector<pid_t> all = Descendants();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        ::kill(*it, SIGKILL);
}

std::optional<int> ChildProcess::Stop(int graceMs) {
    std::optional<int> code;
    if (m_pid > 0) {
        if (graceMs > 0) {
            CloseInput();
            // graceMs applies to each wait separately, so this stage can take about twice graceMs.
            if (!WaitExit(graceMs)) {
                Signal(SIGTERM);
                WaitExit(graceMs);
            }
        }
        if (!Ended()) {
            // The descendants are collected while the child still lives, so they are still listed
            // as its children in /proc.
            KillDescendants();
            Signal(SIGKILL);
            ::kill(m_pid, SIGKILL);
            int status = 0;
            // The blocking wait reaps the killed child and records how it ended.
            if (WaitFor(m_pid, status, 0)) {
                m_exit = ExitCode(status);
                m_signalled = WIFSIGNALED(status);
            }
        } else if (m_ownGroup) {
            ::kill(-m_pid, SIGKILL);  // what the child left running in its group
        }
        code = m_exit;
    }
    // Resets every field so the object can be reused or destroyed with no further effect.
    CloseDescriptors();
    m_pid = -1;
    m_exit.reset();
    m_signalled = false;
    return code;
}

void ChildProcess::CloseDescriptors() {
    CloseInput();
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
    m_buffer.clear();
}

// Returns -1 when the program could not start or did not exit within boundMs; the child object's
// destructor then runs Stop on it.
int RunProgram(const std::vector<std::string>& args, const std::string& input, const std::string& logFile,
               int boundMs) {
    ChildProcess::Options options;
    options.pipeInput = true;
    options.outputFile = logFile.empty() ? "/dev/null" : logFile;
    options.appendOutput = true;
    ChildProcess child(args, options);
    if (!child.Started())
        return -1;
    if (!input.empty())
        child.Write(input);
    // Closing input gives the program EOF so it can finish reading.
    child.CloseInput();
    const std::optional<int> code = child.WaitExit(boundMs);
    return code ? *code : -1;
}

int RunInChild(const std::function<int()>& body, int boundSeconds) {
    ChildProcess child(body);
    const std::optional<int> code = child.WaitExit(boundSeconds * 1000);
    // A body that was killed by a signal or ran past the bound gives -1 rather than 128 plus the
    // signal.
    return code && !child.EndedBySignal() ? *code : -1;
}

int RunInChild(const std::function<int()>& body, std::string& output, int boundSeconds) {
    ChildProcess::Options piped;
    piped.pipeOutput = true;
    ChildProcess child(body, piped);
    // Output is read to EOF before waiting, so the child cannot block on a full pipe; the bound
    // applies to the read and to the wait separately.
    output = child.ReadAll(boundSeconds * 1000);
    const std::optional<int> code = child.WaitExit(boundSeconds * 1000);
    return code && !child.EndedBySignal() ? *code : -1;
}

}  // namespace testutil
