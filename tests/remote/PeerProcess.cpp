/*
 * Helpers for tests that run real servers on loopback. RunProgram forks, execs a program by its
 * full path, feeds it input and waits for its exit code. TestUser and TestCa build on RunProgram:
 * TestUser retries useradd, chpasswd and userdel, and TestCa chains openssl calls. StartProgram
 * launches a server that dies with the test process, and StopProcess later walks /proc to kill
 * that server's whole process tree before reaping it.
 */
#include "tests/remote/PeerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace peers {

namespace {

std::string RandomText(size_t length) {
    // sizeof counts the terminating NUL, hence the -1, so only the 36 letters and digits are
    // drawn.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += kChars[device() % (sizeof(kChars) - 1)];
    return text;
}

// The pointers point into argv's strings and stay valid only while argv lives unchanged; the
// trailing null ends the list, as execv requires.
std::vector<char*> MakeArgv(const std::vector<std::string>& argv) {
    std::vector<char*> result;
    for (const std::string& a : argv)
        result.push_back(const_cast<char*>(a.c_str()));
    result.push_back(nullptr);
    return result;
}

bool PortAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// The socket is closed at once, so the port is known to be free only at that moment.
bool PortBindable(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool IsRoot() {
    return ::geteuid() == 0;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& logFile) {
    int pipeFds[2];
    // Both pipe ends close at exec in the child; only the copy that dup2 puts on descriptor 0
    // survives, because dup2 clears close-on-exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> args = MakeArgv(argv);
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // execv does not search PATH, so argv[0] must be a full path; a child that cannot run it exits
    // with 127.
    if (pid == 0) {
        ::dup2(pipeFds[0], 0);
        int out =
            ::open(logFile.empty() ? "/dev/null" : logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // Closing the write end after writing gives the child end of file on its standard input.
    if (!input.empty()) {
        ssize_t written = ::write(pipeFds[1], input.data(), input.size());
        (void)written;
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args = MakeArgv(argv);
    pid_t pid = ::fork();
    if (pid == 0) {
        // A test process that dies without its clean-up takes its server along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent id of 1 means the test process died before prctl took effect; the child exits
        // instead of running on unwatched.
        if (::getppid() == 1)
            ::_exit(127);
        ::setsid();
        // setsid gives the server a session of its own; the log is opened read-write because it
        // also serves as standard input.
        int fd = ::open(logFile.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Breadth first: each pass scans /proc once and collects the processes whose parent is in the
// previous level. For example, pid 100 with child 101, whose own child is 102, gives {101, 102}.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> result;
    std::vector<pid_t> parents{pid};
    while (!parents.empty()) {
        std::vector<pid_t> next;
        if (DIR* proc = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(proc)) {
                pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
                if (child <= 0)
                    continue;
                std::string stat = testutil::ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
                // The command name in parentheses may itself hold ')' or spaces, so parsing starts
                // after the last ')', where the state letter and the parent pid follow.
                size_t close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                char state = 0;
                int parent = 0;
                // Zombies are left out, since they have already exited.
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

void KillDescendants(pid_t pid) {
    std::vector<pid_t> all = Descendants(pid);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        ::kill(*it, SIGKILL);
}

void StopProcess(pid_t pid) {
    if (pid <= 0)
        return;
    // Descendants are collected while pid still lives; once pid is killed they are reparented and
    // can no longer be traced from it.
    KillDescendants(pid);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int FreePort() {
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back; 0 is returned
    // if either call fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int FreePortRange(int count) {
    std::random_device device;
    for (int attempt = 0; attempt < 200; ++attempt) {
        // first lies in 20000..39999. For example, a draw of 1234 gives 21234, and with count 3,
        // ports 21234 to 21236 must all bind.
        int first = 20000 + static_cast<int>(device() % 20000);
        bool free = true;
        for (int p = first; p < first + count && free; ++p)
            free = PortBindable(p);
        if (free)
            return first;
    }
    return 0;
}

bool WaitForPort(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PortAccepts(port))
            return true;
        // Polls every 20 ms; a timeout of zero or less returns false without trying once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TestUser::TestUser(const std::string& home) {
    m_name = "glm" + RandomText(9);
    m_password = RandomText(16);
    // useradd and userdel take the account files' locks: several test processes may run at once.
    for (int attempt = 0; attempt < 50 && !m_valid; ++attempt) {
        // -M leaves the home uncreated (it is made below), and -U adds a group of the same name,
        // which Own's user:group chown relies on.
        int code = RunProgram({"/usr/sbin/useradd", "-M", "-U", "-d", home, "-s", "/bin/sh", m_name});
        // Exit codes 10 and 1 are retried every 100 ms up to 50 times; any other code gives up at
        // once.
        if (code == 0)
            m_valid = true;
        else if (code != 10 && code != 1)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_valid)
        return;
    bool passwordSet = false;
    for (int attempt = 0; attempt < 50 && !passwordSet; ++attempt) {
        // chpasswd reads a name:password line from its standard input, fed here through
        // RunProgram's pipe.
        passwordSet = RunProgram({"/usr/sbin/chpasswd"}, m_name + ":" + m_password + "\n") == 0;
        if (!passwordSet)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::mkdir(home.c_str(), 0755);
    Own(home);
    // The account counts as valid only once its password is set too.
    m_valid = passwordSet;
}

TestUser::~TestUser() {
    if (m_name.empty())
        return;
    for (int attempt = 0; attempt < 50; ++attempt) {
        int code = RunProgram({"/usr/sbin/userdel", m_name});
        if (code == 0 || code == 6)
            break;  // 6: no such user
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TestUser::Own(const std::string& path) const {
    RunProgram({"/bin/chown", m_name + ":" + m_name, path});
}

TestCa::TestCa(const std::string& folder) : m_folder(folder) {
    m_caFile = folder + "/ca.crt";
    m_caKey = folder + "/ca.key";
    // A self-signed CA valid for two days, with an unencrypted RSA key (-nodes), marked as a CA
    // that can sign certificates and revocation lists.
    m_valid = RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=Glimmora Test CA", "-keyout", m_caKey, "-out", m_caFile, "-addext",
                          "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
}

bool TestCa::MakeServerCertificate(const std::string& name, const std::string& altNames,
                                   std::string& certFile, std::string& keyFile) {
    certFile = m_folder + "/" + name + ".crt";
    keyFile = m_folder + "/" + name + ".key";
    std::string request = m_folder + "/" + name + ".csr";
    std::string extensions = m_folder + "/" + name + ".ext";
    if (!testutil::WriteFile(extensions, "subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\n",
                             0600))
        return false;
    // A key and signing request are made first, then the CA signs the request; && skips the
    // signing when the request failed.
    return RunProgram({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                       "-keyout", keyFile, "-out", request}) == 0 &&
           RunProgram({"/usr/bin/openssl", "x509", "-req", "-in", request, "-CA", m_caFile, "-CAkey", m_caKey,
                       "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", certFile}) == 0;
}

}  // namespace peers
