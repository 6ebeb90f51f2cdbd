// A log sink that keeps its lines, installed for the life of one test.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/FailureLog.h"

namespace testutil {

class RecordingLogSink : public base::ILogSink {
public:
    void WriteLine(std::string_view line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // True when some line holds every one of the given pieces.
    bool Has(std::initializer_list<std::string> pieces) const {
        for (const std::string& line : Lines()) {
            bool all = true;
            for (const std::string& piece : pieces)
                all = all && line.find(piece) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Installs a recording sink and puts the previous one back at the end of the scope.
class ScopedLogCapture {
public:
    ScopedLogCapture() : m_sink(std::make_shared<RecordingLogSink>()) {
        m_previous = base::FailureLog::Instance().SetSink(m_sink);
    }
    ~ScopedLogCapture() { base::FailureLog::Instance().SetSink(m_previous); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    const RecordingLogSink& Sink() const { return *m_sink; }

private:
    std::shared_ptr<RecordingLogSink> m_sink;
    std::shared_ptr<base::ILogSink> m_previous;
};

}  // namespace testutil
