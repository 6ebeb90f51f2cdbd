/*
 * Collects log text in memory under a lock and appends it to the log file once the pending text
 * passes 1024 bytes or 1500 ms have passed since the last write-out. The destructor writes out
 * whatever is left. Time comes from the tick function given to the constructor, by default a
 * boot-time millisecond clock.
 */
#include "installer/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/base/PathHelpers.h"

namespace base {

namespace {

constexpr size_t kWriteOutSize = 1024;
constexpr uint32_t kWriteOutAgeMs = 1500;

std::string DefaultLogPath() {
    return FindWritableCommonFolder("Orvane Soft") + CLogger::kFileName;
}

}  // namespace

uint32_t GetTickCount32() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds are widened to 64 bits before the multiply and the result is cut to 32 bits, so the
    // count wraps about every 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

CLogger::CLogger() : CLogger(DefaultLogPath()) {}

CLogger::CLogger(std::string path, std::function<uint32_t()> ticks)
    : m_path(std::move(path)), m_ticks(ticks ? std::move(ticks) : std::function<uint32_t()>(GetTickCount32)) {
    m_pending.reserve(kWriteOutSize);
}

CLogger::~CLogger() {
    CScopedLock lock(&m_lock);
    if (!m_pending.empty())
        WriteOut();
}

void CLogger::Write(const char* text) {
    Write(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

void CLogger::Write(const char* text, int length) {
    CScopedLock lock(&m_lock);
    if (text && length > 0)
        m_pending.append(text, static_cast<size_t>(length));
    const uint32_t now = m_ticks();
    // The unsigned difference stays right across a wrap: now 5 and last 4294967290 give 11.
    // Because m_lastWriteOut starts at 0, the first Write writes out once the clock is past 1500.
    if (m_pending.size() > kWriteOutSize || now - m_lastWriteOut > kWriteOutAgeMs) {
        m_lastWriteOut = now;
        WriteOut();
    }
}

// Appends the pending text; it is dropped even when the file cannot be opened. A link at the
// log's path is never followed.
void CLogger::WriteOut() {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const char* data = m_pending.data();
        size_t left = m_pending.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<size_t>(written);
        }
        ::close(fd);
    }
    m_pending.clear();
    m_pending.reserve(kWriteOutSize);
}

}  // namespace base
