// A small FTP server on 127.0.0.1 that speaks just enough of the protocol for the link to log in,
// download and upload (USER, PASS, TYPE, SIZE, PASV, RETR, STOR, DELE, RNFR, RNTO, QUIT; LIST is
// refused) files held in memory, and misbehaves as the test asks: a greeting of endless 1xx
// lines, downloads that drip one byte at a time or send more than SIZE announced, uploads that it
// stops reading. One client at a time.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace peers {

class ScriptedFtpServer {
public:
    enum class Greeting {
        kNormal,
        kEndlessContinuation,  // "120-" lines that never end the reply
        kEndlessReplies,       // "120 " replies, one after another, never a 220
    };
    enum class Download {
        kNormal,
        kDrip,      // one byte at a time, a pause between them
        kOversize,  // the file, then more and more bytes
    };

    enum class Upload {
        kNormal,
        kStall,  // keeps the first bytes, then reads and answers nothing until the client leaves
    };

    struct Script {
        Greeting greeting = Greeting::kNormal;
        Download download = Download::kNormal;
        Upload upload = Upload::kNormal;
        int pauseMs = 10;  // between endless lines or dripped bytes
    };

    explicit ScriptedFtpServer(Script script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    int Port() const { return m_port; }
    void PutFile(const std::string& path, const std::string& content);
    // The files held now, by path.
    std::map<std::string, std::string> Files() const;
    // Whether a client went away while the server was still sending to it (before the endless
    // part of the script ran out).
    bool ClientLeftEarly() const { return m_clientLeftEarly; }

private:
    void Run();
    void Serve(int control);
    bool SendAll(int fd, const std::string& data);
    bool ReadLine(int fd, std::string& pending, std::string& line);
    int AcceptData(int listener);
    // STOR: false when the session ends with it.
    bool Store(int control, int data, const std::string& path);

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clientLeftEarly{false};
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_files;
    std::thread m_thread;
};

}  // namespace peers
