// The per-user channel through which a second start of the program reaches the running instance:
// a Unix-domain socket in a folder of the user's own (mode 0700), with a lock file that the
// running instance holds. The running instance serves one request at a time on a thread of its
// own, accepts only peers of the same user and bounds what it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// One request of another start: activation, close, or data (a code and bytes).
struct InstanceRequest {
    enum Kind : char { kActivate = 'A', kClose = 'C', kData = 'D' };
    char kind = kActivate;
    uint32_t code = 0;  // kData only
    std::string data;   // kData only
};

struct InstanceReply {
    bool answer = true;  // false: close the connection without an answer
    int32_t value = 0;
    bool stop = false;  // stop listening before the answer is sent
};

class CInstanceChannel {
public:
    using Handler = std::function<InstanceReply(const InstanceRequest&)>;
    static constexpr size_t kMaxData = 32 * 1024;
    static constexpr int kRequestTimeoutMs = 2000;  // to read one whole request

    // The channel name inside the per-user folder under runtimeFolder; "" means $XDG_RUNTIME_DIR,
    // else the temporary folder. Nothing is created before Listen.
    explicit CInstanceChannel(const std::string& name, const std::string& runtimeFolder = "");
    ~CInstanceChannel();
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // Whether a running instance of the same user (this one included) listens on the channel.
    bool IsInstanceListening() const;
    // Becomes the running instance: takes the lock, listens, and calls handler on the channel's
    // thread for each request of a peer of the same user. False, with GetLastError(), when another
    // instance holds the channel or the folder is not safe (not ours, or a symbolic link).
    bool Listen(Handler handler);
    bool IsListening() const;
    // Stops listening and waits for the channel's thread; not from the handler.
    void Stop();

    // Sends a request to the running instance; its answer, or nothing when there is no instance
    // or no answer within timeoutMs.
    std::optional<int32_t> Call(const InstanceRequest& request, int timeoutMs) const;
    static std::optional<int32_t> Call(const std::string& socketPath, const InstanceRequest& request,
                                       int timeoutMs);

    const std::string& GetSocketPath() const { return m_socketPath; }
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetLastError() const { return m_lastError; }

private:
    struct Server;
    bool CheckFolder(bool create, std::string& error) const;

    std::string m_folder;
    std::string m_socketPath;
    std::string m_lockPath;
    std::unique_ptr<Server> m_server;
    std::string m_lastError;
};

}  // namespace platform
