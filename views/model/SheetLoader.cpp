/*
 * Runs one worker thread that reads sheets, writes saves and frees large objects away from the
 * window's thread. Start queues a read under a new ticket and raises the cancel flag so that a
 * read in progress stops early. Only a result whose ticket is still the latest is kept for Take; a
 * superseded result goes to the trash queue. In each pass the worker handles a save first, then
 * one trash item, then a read. m_ready runs outside the lock when a load or a save finishes, and
 * all shared fields are guarded by m_mutex.
 */
#include "views/model/SheetLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "css/CCSSParser.h"

namespace {

// Threads that build a big sheet's rows at once.
const unsigned kRowThreads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);

// Hands the heap's free pages back to the system. A read frees the file's whole text and the
// scratch of the build once the sheet is in memory; glibc keeps such blocks resident until they
// are used again (a megabyte per megabyte of sheet held for nothing while the sheet is open).
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Reads the tokens of values of kLongValue bytes or more here, so that the window never reads
// them on its thread when it paints their row (a data: address of megabytes takes long); false
// when cancelled. Shorter values are read when first used.
bool ReadLongValueTokens(css_rule_tag* root, const std::atomic<bool>* cancel) {
    // An explicit stack is used, so deeply nested rules do not deepen the call stack.
    std::vector<css_rule_tag*> rules = {root};
    while (!rules.empty()) {
        css_rule_tag* rule = rules.back();
        rules.pop_back();
        // The flag is checked once per rule; relaxed order is enough for a stop hint.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        for (css_node_tag* child : rule->children) {
            if (css_rule_tag* sub = AsCssRule(child)) {
                rules.push_back(sub);
            } else if (child->type == CSS_NODE_DECLARATION) {
                const CssValueTokenList& parts = static_cast<css_attribute_tag*>(child)->parts;
                // Only values whose text is still deferred are considered; Tokens() is called for
                // its effect, and its result is discarded.
                if (const CssString* text = parts.DeferredText();
                    text && text->size() >= CSheetLoader::kLongValue)
                    parts.Tokens();
            }
        }
    }
    return true;
}

// Wraps a tree so that destroying the wrapper on the worker frees the nodes there.
struct TreeGarbage {
    explicit TreeGarbage(css_rule_tag* tree) : root(tree) {}
    ~TreeGarbage() { FreeCssNode(root); }
    css_rule_tag* root;
};

}  // namespace

CSheetLoader::CSheetLoader(std::function<void()> ready) : m_ready(std::move(ready)) {
    // The thread starts in the body, after every member is initialised.
    m_worker = std::thread([this] { Run(); });
}

CSheetLoader::~CSheetLoader() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // A queued read is dropped and a running one is cut short. The worker still finishes
        // queued saves and trash before it returns, so join waits for them.
        m_job.reset();
        m_cancel = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

uint64_t CSheetLoader::Start(const std::string& path, std::shared_ptr<const CssColorList> colors) {
    std::unique_ptr<Sheet> dropped;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each start gets a fresh ticket, and Take hands out only a sheet carrying the latest one.
        ticket = ++m_latest;
        m_job = std::make_unique<Job>(Job{ticket, path, std::move(colors)});
        m_cancel = true;
        // A finished sheet that was never taken is moved out and given to Dispose after the lock
        // is released.
        dropped = std::move(m_done);
    }
    m_wake.notify_all();
    Dispose(std::move(dropped));
    return ticket;
}

void CSheetLoader::Cancel() {
    std::unique_ptr<Sheet> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Bumping the ticket with no job makes a read still running come back stale, so it is
        // trashed instead of kept.
        ++m_latest;
        m_job.reset();
        m_cancel = true;
        dropped = std::move(m_done);
    }
    Dispose(std::move(dropped));
}

std::unique_ptr<CSheetLoader::Sheet> CSheetLoader::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A sheet from an older ticket is not handed out.
    if (m_done && m_done->ticket == m_latest)
        return std::move(m_done);
    return nullptr;
}

void CSheetLoader::StartSave(std::string path, std::vector<std::string> pieces, CssFileForm form) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A queued save not yet started is replaced by the newer one. The old result is cleared so
        // TakeSaved cannot return it.
        m_save = std::make_unique<SaveJob>(SaveJob{std::move(path), std::move(pieces), form});
        m_saved.reset();
    }
    m_wake.notify_all();
}

std::unique_ptr<CSheetLoader::Saved> CSheetLoader::TakeSaved() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_saved);
}

std::unique_ptr<CSheetLoader::Saved> CSheetLoader::WaitSaved() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_save alone is not enough: a save already taken by the worker keeps m_writing set until its
    // result is stored.
    m_savedWake.wait(lock, [this] { return !m_save && !m_writing; });
    return std::move(m_saved);
}

void CSheetLoader::DisposeTree(css_rule_tag* root) {
    if (root)
        Dispose(std::make_unique<TreeGarbage>(root));
}

void CSheetLoader::Post(std::unique_ptr<Garbage> garbage) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trash.push_back(std::move(garbage));
    }
    m_wake.notify_all();
}

bool CSheetLoader::CheckReadable(const std::string& path, std::string& reason) {
    // Opened as the read opens it, so that what is checked is what would be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (!known)
        reason = std::strerror(error);
    else if (S_ISDIR(info.st_mode))
        reason = "it is a folder";
    else if (!S_ISREG(info.st_mode))
        reason = "it is not a regular file";
    else if (static_cast<uint64_t>(info.st_size) > CCSSParser::kMaxFileBytes)
        reason = "it is " + std::to_string((static_cast<uint64_t>(info.st_size) + kMiB - 1) / kMiB) +
                 " MB, and Glimmora opens sheets of up to " +
                 std::to_string(CCSSParser::kMaxFileBytes / kMiB) + " MB";
    else
        return true;
    return false;
}

std::unique_ptr<CSheetLoader::Sheet> CSheetLoader::Read(const std::string& path,
                                                        std::shared_ptr<const CssColorList> colors,
                                                        const std::atomic<bool>* cancel,
                                                        std::shared_ptr<CssBlockPool> pool) {
    auto sheet = std::make_unique<Sheet>();
    sheet->path = path;
    sheet->document = std::make_unique<CCSSParser>();
    sheet->document->blockPool = std::move(pool);
    // The parser sees the loader's cancel flag only during LoadFile; the kept document does not
    // point at it afterwards.
    sheet->document->cancel = cancel;
    sheet->read = sheet->document->LoadFile(path, colors.get());
    sheet->document->cancel = nullptr;
    // A cancel raised during loading fails the read even when LoadFile succeeded.
    if (cancel && cancel->load())
        sheet->read = false;
    sheet->colors = std::move(colors);
    if (sheet->read && sheet->document->root && !ReadLongValueTokens(sheet->document->root, cancel))
        sheet->read = false;
    if (sheet->read && sheet->document->root) {
        sheet->rows = GridRowTree::Build(sheet->document->root, cancel, kRowThreads, sheet->colors);
        // A null row build marks the read as failed.
        sheet->read = sheet->rows != nullptr;
    }
    return sheet;
}

void CSheetLoader::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_job || m_save || !m_trash.empty(); });
        if (m_save) {
            // Before the loads that started after it, and before the worker stops.
            std::unique_ptr<SaveJob> save = std::move(m_save);
            // m_writing tells WaitSaved that a save is still in progress after m_save was emptied.
            m_writing = true;
            lock.unlock();
            std::string text;
            size_t size = 0;
            // The sizes are summed first so the text is allocated once.
            for (const std::string& piece : save->pieces)
                size += piece.size();
            text.reserve(size);
            for (std::string& piece : save->pieces) {
                text += piece;
                // Each piece is freed as soon as it is appended, so memory holds about one copy of
                // the text.
                std::string().swap(piece);
            }
            auto saved = std::make_unique<Saved>();
            saved->written = CCSSParser::WriteSheetFile(save->path, text, save->form, &saved->reason);
            save.reset();
            text = std::string();
            // The save's buffers are freed before the trim, so their pages can be given back.
            GiveBackFreedMemory();
            lock.lock();
            m_writing = false;
            m_saved = std::move(saved);
            m_savedWake.notify_all();
            // While stopping, m_ready is not called; the loop returns to finish the remaining
            // saves and trash.
            if (m_stopping)
                continue;
            lock.unlock();
            if (m_ready)
                m_ready();
            lock.lock();
            continue;
        }
        if (!m_trash.empty()) {
            // One item is freed per pass, without the lock, so Start and Take are not blocked and
            // a newer save can go first.
            std::unique_ptr<Garbage> garbage = std::move(m_trash.front());
            m_trash.pop_front();
            lock.unlock();
            garbage.reset();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        std::unique_ptr<Job> job = std::move(m_job);
        // The flag is lowered before the read; a Start after this raises it again.
        m_cancel = false;
        lock.unlock();
        std::unique_ptr<Sheet> sheet = Read(job->path, job->colors, &m_cancel, m_pool);
        GiveBackFreedMemory();
        sheet->ticket = job->ticket;
        lock.lock();
        if (sheet->ticket != m_latest || m_stopping) {
            // Superseded while it was read.
            m_trash.push_back(std::make_unique<Held<Sheet>>(std::move(sheet)));
            continue;
        }
        // A result that was never taken is replaced, and the older one is trashed.
        if (m_done)
            m_trash.push_back(std::make_unique<Held<Sheet>>(std::move(m_done)));
        m_done = std::move(sheet);
        lock.unlock();
        // m_ready runs without the lock, so it may call Take.
        if (m_ready)
            m_ready();
        lock.lock();
    }
}
