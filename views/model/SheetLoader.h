// Reads and parses style sheets and builds their grid rows on a worker thread of its own, so that
// the user-interface thread goes on answering while a big sheet loads, writes saved sheets and
// frees big documents the same way. One load at a time: a newer Start supersedes the older one,
// whose work stops at its next declaration. A save is never superseded: it is written before any
// load that starts after it, and before the worker stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssBlockPool.h"
#include "views/model/GridRowTree.h"

class CCSSParser;
struct CssColorList;
struct css_rule_tag;

class CSheetLoader {
public:
    struct Sheet {
        uint64_t ticket = 0;
        std::string path;
        bool read = false;                           // false: the file could not be read
        std::unique_ptr<CCSSParser> document;        // bound to path; see kLongValue for its tokens
        std::shared_ptr<const CssColorList> colors;  // what the values were read with
        std::unique_ptr<GridRowTree::Built> rows;    // the grid's rows of the document
    };

    // A value's tokens are read when first used, on the thread that uses them; those of values of
    // this many bytes or more are read on the worker.
    static constexpr size_t kLongValue = 64 * 1024;

    // ready runs on the worker each time a sheet waits to be taken.
    explicit CSheetLoader(std::function<void()> ready);
    // Stops the load in progress at its next declaration, frees what waits and joins the worker.
    ~CSheetLoader();
    CSheetLoader(const CSheetLoader&) = delete;
    CSheetLoader& operator=(const CSheetLoader&) = delete;

    // Starts reading path; the ticket names the load.
    uint64_t Start(const std::string& path, std::shared_ptr<const CssColorList> colors);
    // Drops the load in progress or waiting.
    void Cancel();
    // The finished sheet of the latest Start, once; null while it is not ready.
    std::unique_ptr<Sheet> Take();
    // The outcome of a save.
    struct Saved {
        bool written = false;
        std::string reason;  // why not, when not
    };
    // Writes the pieces joined (the document as FormatDocument writes it) to path in form through
    // CCSSParser::WriteSheetFile on the worker; ready runs once it is done. One save at a time:
    // the caller takes the outcome of one before it starts the next.
    void StartSave(std::string path, std::vector<std::string> pieces, CssFileForm form);
    // The outcome of the save, once; null while it is being written (or none was started).
    std::unique_ptr<Saved> TakeSaved();
    // Waits until the save started last is written (at once when none waits), and gives its outcome.
    std::unique_ptr<Saved> WaitSaved();

    // Frees the tree (and everything under it) on the worker.
    void DisposeTree(css_rule_tag* root);
    // Frees an object on the worker; its destructor must touch nothing the caller's thread uses.
    template <typename T>
    void Dispose(std::unique_ptr<T> item) {
        if (item)
            Post(std::make_unique<Held<T>>(std::move(item)));
    }

    // Whether path names a sheet that can be read: a regular file, readable, of at most
    // CCSSParser::kMaxFileBytes. False with the reason (for the user) when not; nothing is read.
    static bool CheckReadable(const std::string& path, std::string& reason);

    // Reads and parses path and builds the rows as the worker does; cancel (may be null) stops
    // it early. The document's arena takes its blocks from pool (may be null).
    static std::unique_ptr<Sheet> Read(const std::string& path, std::shared_ptr<const CssColorList> colors,
                                       const std::atomic<bool>* cancel,
                                       std::shared_ptr<CssBlockPool> pool = nullptr);

private:
    struct Garbage {
        virtual ~Garbage() = default;
    };
    template <typename T>
    struct Held : Garbage {
        explicit Held(std::unique_ptr<T> held) : item(std::move(held)) {}
        std::unique_ptr<T> item;
    };
    struct Job {
        uint64_t ticket;
        std::string path;
        std::shared_ptr<const CssColorList> colors;
    };
    struct SaveJob {
        std::string path;
        std::vector<std::string> pieces;
        CssFileForm form;
    };
    void Post(std::unique_ptr<Garbage> garbage);
    void Run();

    std::function<void()> m_ready;
    // The blocks of the documents it read and freed, for the next ones it reads.
    std::shared_ptr<CssBlockPool> m_pool = std::make_shared<CssBlockPool>();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    uint64_t m_latest = 0;            // the ticket of the latest Start
    std::unique_ptr<Job> m_job;       // waiting for the worker
    std::unique_ptr<Sheet> m_done;    // waiting to be taken
    std::unique_ptr<SaveJob> m_save;  // waiting for the worker
    bool m_writing = false;           // the worker writes a save
    std::unique_ptr<Saved> m_saved;   // waiting to be taken
    std::condition_variable m_savedWake;
    std::deque<std::unique_ptr<Garbage>> m_trash;  // waiting to be freed
    std::atomic<bool> m_cancel{false};             // the load in progress is superseded
    std::thread m_worker;
};
