// A read-only table loaded from an assets file (the property catalogue, the colour list) and
// shared with its readers. A reload builds a fresh table and swaps it in only when the load
// succeeded, so a reader's snapshot stays valid for as long as the reader holds it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

template <class T>
class CssAssetTable {
public:
    // Fills a fresh table from path; false on failure, with error describing it.
    using Loader = std::function<bool(T& table, const std::string& path, std::string& error)>;

    explicit CssAssetTable(Loader loader) : m_loader(std::move(loader)), m_table(std::make_shared<T>()) {}

    // The current table; never null.
    std::shared_ptr<const T> Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_table;
    }

    // False (and the current table kept) when the file cannot be loaded.
    bool Reload(const std::string& path) {
        auto fresh = std::make_shared<T>();
        std::string error;
        const bool loaded = m_loader(*fresh, path, error);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = loaded ? std::string() : error;
        if (loaded)
            m_table = std::move(fresh);
        return loaded;
    }

    // Why the last reload failed; empty after a successful one.
    std::string LastError() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    Loader m_loader;
    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_table;
    std::string m_error;
};
