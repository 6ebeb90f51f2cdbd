// Where failures and their reasons go: the links, the servers and the update client report here
// what went wrong and why (OpenSSL's, libssh2's or the peer's words), while the boxes keep their
// own short texts. Standard error by default; the program hands it a file in its data root.
// Callers never pass a password or key; reasons are cleaned of control characters and bounded.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace base {

// One line of the log, written whole.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void WriteLine(std::string_view line) = 0;
};

class StderrLogSink : public ILogSink {
public:
    void WriteLine(std::string_view line) override;
};

// Appends to a file (created 0600, close-on-exec). Opening failures leave it writing nowhere;
// IsOpen() tells.
class FileLogSink : public ILogSink {
public:
    explicit FileLogSink(const std::string& path);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    void WriteLine(std::string_view line) override;

private:
    int m_fd = -1;
};

// The application's log: one shared instance, safe from every thread.
class FailureLog {
public:
    static FailureLog& Instance();

    // Replaces the sink (nullptr: back to standard error). Returns the previous one.
    std::shared_ptr<ILogSink> SetSink(std::shared_ptr<ILogSink> sink);

    // "<UTC time> <source>: <what>: <reason>" (": <reason>" left out when empty). source names
    // the reporter ("ftp", "sftp", "session server", "update"); what says which operation on
    // which peer failed.
    void Failure(std::string_view source, std::string_view what, std::string_view reason = {});

private:
    FailureLog();
    std::mutex m_mutex;
    std::shared_ptr<ILogSink> m_sink;
};

// Shorthand for FailureLog::Instance().Failure(...).
void LogFailure(std::string_view source, std::string_view what, std::string_view reason = {});

// Text from outside made fit for one log line: control characters become spaces, runs of
// blanks one space, at most maxBytes bytes (cut on a UTF-8 boundary, "..." appended).
std::string CleanLogText(std::string_view text, size_t maxBytes = 512);

}  // namespace base
