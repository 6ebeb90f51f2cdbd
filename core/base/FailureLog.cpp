/*
 * Formats failure reports into timestamped single lines and hands them to a replaceable sink:
 * standard error unless SetSink installs another, such as a FileLogSink. Failure copies the
 * current sink pointer under m_mutex and writes under a separate static mutex. So SetSink can swap
 * sinks while a line is being written, and the old sink lives until that write ends. CleanLogText
 * bounds the source, what and reason texts before they are joined.
 */
#include "FailureLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "StringHelpers.h"

namespace base {

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop resumes after the bytes taken. It
        // retries on EINTR and gives up silently on any other error or a zero-byte write.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string WithNewline(std::string_view line) {
    std::string text(line);
    text += '\n';
    return text;
}

}  // namespace

void StderrLogSink::WriteLine(std::string_view line) {
    WriteAll(STDERR_FILENO, WithNewline(line));
}

FileLogSink::FileLogSink(const std::string& path) {
    // O_APPEND puts each write at the end of the file. O_NOFOLLOW makes the open fail when the
    // path's last part is a symbolic link, which leaves m_fd at -1 and the sink writing nothing.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

FileLogSink::~FileLogSink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileLogSink::WriteLine(std::string_view line) {
    if (m_fd >= 0)
        WriteAll(m_fd, WithNewline(line));
}

FailureLog::FailureLog() : m_sink(std::make_shared<StderrLogSink>()) {}

FailureLog& FailureLog::Instance() {
    static FailureLog log;
    return log;
}

std::shared_ptr<ILogSink> FailureLog::SetSink(std::shared_ptr<ILogSink> sink) {
    // A null sink is replaced by a new standard-error sink, so m_sink is never null.
    if (!sink)
        sink = std::make_shared<StderrLogSink>();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink.swap(sink);
    return sink;
}

void FailureLog::Failure(std::string_view source, std::string_view what, std::string_view reason) {
    // The stamp stays empty when gmtime_r fails, and the line then begins with a space.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = stamp;
    line += ' ';
    // The source is capped at 64 bytes; the other texts use the default bound.
    line += CleanLogText(source, 64);
    line += ": ";
    line += CleanLogText(what);
    std::string cleanReason = CleanLogText(reason);
    if (!cleanReason.empty()) {
        line += ": ";
        line += cleanReason;
    }
    std::shared_ptr<ILogSink> sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_sink;
    }
    // Lines from several threads may interleave only as whole lines: each sink writes one call.
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock(writeMutex);
    sink->WriteLine(line);
}

void LogFailure(std::string_view source, std::string_view what, std::string_view reason) {
    FailureLog::Instance().Failure(source, what, reason);
}

std::string CleanLogText(std::string_view text, size_t maxBytes) {
    std::string clean;
    clean.reserve(std::min(text.size(), maxBytes + 3));
    for (unsigned char c : text) {
        // Bytes below 0x20, DEL and space all count as blank. Each run of them becomes one space,
        // none leads, and trailing ones are popped: "\ta \n b " gives "a b".
        bool blank = c < 0x20 || c == 0x7f;
        if (blank || c == ' ') {
            if (!clean.empty() && clean.back() != ' ')
                clean += ' ';
            continue;
        }
        clean += static_cast<char>(c);
    }
    while (!clean.empty() && clean.back() == ' ')
        clean.pop_back();
    if (clean.size() > maxBytes) {
        size_t cut = 0;
        while (cut < clean.size()) {
            // Whole UTF-8 sequences are kept while they fit in maxBytes, and a length of 0 is
            // taken as one byte so the loop always moves on. With the "..." appended, the result
            // can reach maxBytes + 3.
            size_t length = Utf8SequenceLength(clean.data(), clean.size(), cut);
            if (length == 0)
                length = 1;
            if (cut + length > maxBytes)
                break;
            cut += length;
        }
        clean.resize(cut);
        clean += "...";
    }
    return clean;
}

}  // namespace base
