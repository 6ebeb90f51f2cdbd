/*
 * Runs Xvfb as a child process and learns its display number through a pipe. Start forks, points
 * the server's descriptor 3 at the write end, and reads until a newline arrives or a 60-second
 * bound passes. Stop sends SIGTERM, sends SIGKILL after ten seconds, and reaps the child. Start
 * calls Stop first, so a second Start replaces a server that is still running. m_pid is -1
 * whenever no server is owned, and m_name is set only after a whole line arrived.
 */
#include "tests/support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace testutil {

bool XvfbDisplay::Start(int width, int height) {
    Stop();
    int fds[2];
    // O_CLOEXEC keeps both ends out of the exec'd server. The dup2 to descriptor 3 makes a copy
    // without that flag, so only descriptor 3 reaches Xvfb.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return false;
    }
    // The server writes its display number to descriptor 3 once it is ready. It ends with the
    // test program, even one that crashed, and writes nothing into the program's output.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Taken before the fork so the child can tell whether the parent died before PR_SET_PDEATHSIG
    // took hold. In that case getppid differs and the child exits.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], 3);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The fork failed. The write end is already closed, so only the read end is left to close.
    if (m_pid < 0) {
        ::close(fds[0]);
        m_pid = -1;
        m_error = "Xvfb could not be started";
        return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // poll never waits longer than what is left of the deadline. End of file, which means the
    // server exited, or a read error stops the loop.
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fds[0], POLLIN, 0};
        char buffer[32];
        ssize_t n = 0;
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1 ||
            (n = ::read(fds[0], buffer, sizeof buffer)) <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Stop kills and reaps a server that started but never reported a number.
    if (number.empty() || number.back() != '\n') {
        m_error = "Xvfb did not report a display (is the package xvfb installed?)";
        Stop();
        return false;
    }
    // For example, "99\n" becomes the name ":99".
    number.pop_back();
    m_name = ":" + number;
    return true;
}

void XvfbDisplay::Stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WNOHANG checks every 10 ms instead of blocking, so the SIGKILL bound can apply.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    m_name.clear();
}

}  // namespace testutil
