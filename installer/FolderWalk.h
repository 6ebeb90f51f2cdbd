// Folder access below a base folder one path component at a time, never following a symbolic
// link below the base: what the installer writes lands inside the folder it was given.
#pragma once

#include <string>
#include <vector>

namespace installer {

// An owned file descriptor.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept;
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens the base folder itself (which may be reached through links).
CUniqueFd OpenBaseFolder(const std::string& path, std::string* error);

// Opens the folder base/parts[0]/.../parts[count-1]. With create, missing folders are made
// (mode 0755) and their paths relative to the base appended to created. A component that is a
// symbolic link or not a folder fails, with the reason in error.
CUniqueFd OpenFolderBelow(int baseFd, const std::vector<std::string>& parts, size_t count, bool create,
                          std::vector<std::string>* created, std::string* error);

// A name for a temporary file beside name in the same folder, hard to guess.
std::string MakeSiblingTempName(const std::string& name);

// parts joined with '/'.
std::string JoinParts(const std::vector<std::string>& parts, size_t count);

}  // namespace installer
