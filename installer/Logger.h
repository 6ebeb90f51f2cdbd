// The update installer's record of what it did: text is gathered in memory and appended to the
// log file in batches (by size or by age); what is still pending is written when the logger is
// destroyed. The file is opened only for each write-out, so it may be read while the installer runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/Lockable.h"

namespace base {

class CLogger {
public:
    static constexpr const char* kFileName = "Orvane Softs Update Installer-log.txt";

    // The log file in the common folder's "Orvane Soft" sub-folder, else in the current folder.
    CLogger();
    // A log at path; ticks gives a millisecond count (the time since the system started by default).
    explicit CLogger(std::string path, std::function<uint32_t()> ticks = {});
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    void Write(const char* text, int length);
    void Write(const char* text);

    const std::string& GetPath() const { return m_path; }

private:
    void WriteOut();

    CLockable m_lock;
    std::string m_path;
    std::string m_pending;
    uint32_t m_lastWriteOut = 0;
    std::function<uint32_t()> m_ticks;
};

// Milliseconds since the system started, wrapping at 2^32.
uint32_t GetTickCount32();

}  // namespace base
