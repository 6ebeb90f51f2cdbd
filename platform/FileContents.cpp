/*
 * Reads a file into a string in 64 KiB chunks. Read errors and the size limit are saved in error
 * and restored to errno after close, so the caller sees why the read failed.
 */
#include "platform/FileContents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadFileContents(const std::string& path, std::string& bytes, const ReadFileOptions& options) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    bool ok = true;
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        // The check runs before appending. With maxBytes 100000, reads of 65536 and then 34465
        // bytes total 100001, so the call fails and bytes holds only the first chunk.
        if (bytes.size() + static_cast<size_t>(n) > options.maxBytes) {
            ok = false;
            error = EFBIG;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        errno = error;
    return ok;
}

}  // namespace platform
