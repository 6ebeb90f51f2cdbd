/*
 * Finds a session's files on disk. ResolvePathCase repairs the case of path components by listing
 * their folders, and FilePageRoot uses it to turn a "file" site key into an absolute folder.
 * FindSessionFiles sorts page paths into found and missing under that root. FormatMissingFiles
 * builds the text that lists the missing ones.
 */
#include "server/sessions/SessionFileSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/base/ContainedPath.h"
#include "core/base/StringHelpers.h"

namespace {

constexpr size_t kListedMissingFiles = 10;

// lstat does not follow links, so a dangling symbolic link counts as existing and is kept as
// written.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // stat follows links, and only a regular file at the end counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The one entry of folder equal to name without regard to ASCII case; "" for none or several.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return "";
    const std::string wanted = base::ToLowerCopy(name);
    std::string match;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && base::ToLowerCopy(candidate) == wanted) {
            match = candidate;
            ++count;
        }
    }
    ::closedir(dir);
    // Two entries that differ only in case, such as "Site" and "SITE" for "site", give "", as does
    // a folder that cannot be opened.
    return count == 1 ? match : "";
}

}  // namespace

std::string ResolvePathCase(const std::string& path) {
    if (path.empty() || Exists(path))
        return path;
    std::vector<std::string> parts;
    base::Split(path, "/", -1, parts);
    std::string resolved = path[0] == '/' ? "/" : "";
    bool matching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (matching && !Exists(resolved + part)) {
            const std::string match = MatchInFolder(resolved, part);
            if (match.empty())
                matching = false;
            else
                part = match;
        }
        resolved += part;
        if (i + 1 < parts.size() || path.back() == '/')
            resolved += '/';
    }
    return resolved;
}

std::string FilePageRoot(const std::string& siteBase) {
    std::string rest = siteBase.compare(0, 7, "file://") == 0 ? siteBase.substr(7) : siteBase;
    size_t first = rest.find_first_not_of('/');
    rest.erase(0, first == std::string::npos ? rest.size() : first);
    // "." and ".." are resolved here, so that the folder asked about is the folder used.
    std::string root = std::filesystem::path("/" + rest + "/").lexically_normal().string();
    if (root.back() != '/')
        root += '/';
    return ResolvePathCase(root);
}

std::string RelativeFolderOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

void FindSessionFiles(const std::string& root, const std::vector<std::string>& files,
                      std::vector<std::string>& found, std::vector<std::string>& missing) {
    for (const std::string& file : files) {
        std::string full;
        // Results are appended rather than cleared, and they keep the order of files.
        if (base::JoinUnderRoot(root, file, full) && IsFile(full))
            found.push_back(file);
        else
            missing.push_back(file);
    }
}

std::string FormatMissingFiles(const std::string& prefix, const std::vector<std::string>& missing) {
    std::string text;
    for (size_t i = 0; i < missing.size() && i < kListedMissingFiles; ++i)
        text += prefix + missing[i] + "\n";
    // Example: 13 missing files give 10 lines, then "plus 3 more files"; 11 give "plus 1 more
    // file". No newline follows that last line.
    const size_t more = missing.size() > kListedMissingFiles ? missing.size() - kListedMissingFiles : 0;
    if (more == 1) {
        text += "plus 1 more file";
    } else if (more > 1) {
        char line[64];
        std::snprintf(line, sizeof line, "plus %zu more files", more);
        text += line;
    }
    return text;
}
