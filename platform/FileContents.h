// Reads a whole file into memory as bytes.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct ReadFileOptions {
    size_t maxBytes = static_cast<size_t>(-1);  // larger files fail
    bool followLinks = true;                    // false: a symlink at the path fails
};

// Replaces bytes with the file's content. False when the file cannot be opened or read, or is
// larger than maxBytes; errno then tells why (EFBIG for the size limit).
bool ReadFileContents(const std::string& path, std::string& bytes, const ReadFileOptions& options = {});

}  // namespace platform
