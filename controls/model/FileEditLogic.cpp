/*
 * Turns the edit control's text into a list of paths and back. Rebuild splits the text at ';',
 * takes the first path's folder as m_folder and hands each name to Expand, which adds it as typed
 * or replaces a wildcard name with the sorted files it matches. Add stores each entry relative to
 * m_folder when it lies in it, and GetNextPathName joins entries back into absolute paths, so
 * Rebuild must run before iterating. The static helpers normalise folder paths, find a dialog's
 * start folder, turn selections and drops into text and lay out the button's dots.
 */
#include "controls/model/FileEditLogic.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace controls {

namespace {

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
    // read gives false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimRight(std::string text) {
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
    return text;
}

// Trims both ends: leading blanks here, trailing ones in TrimRight.
std::string Trim(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return TrimRight(text.substr(start));
}

// The folder of path with its final '/', or "" when path has none.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// An empty prefix never matches, so an empty folder leaves every entry whole in Add and
// JoinDropped.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Folder mode allows neither file mode; otherwise exactly one of open and save must be set, so 0
// and kFecOpen|kFecSave are both false.
bool FileEditLogic::ValidFlags(int flags) {
    const bool folder = flags & kFecFolder, open = flags & kFecOpen, save = flags & kFecSave;
    if (folder)
        return !open && !save;
    return open != save;
}

std::string FileEditLogic::ApplyFolderSlash(const std::string& path, int flags) {
    std::string result = path;
    if (flags & kFecTrailingSlash) {
        if (!result.empty() && result.back() != '/')
            result += '/';
    } else {
        // The size check keeps the root "/"; "/a//" becomes "/a". With the flag, an empty path
        // stays empty.
        while (result.size() > 1 && result.back() == '/')
            result.pop_back();
    }
    return result;
}

std::string FileEditLogic::MakeAbsolute(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code error;
    // The error_code overload does not throw; on failure the path comes back as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

// Walks up one segment at a time: for "/home/u/missing/f.txt" it tests that path, then
// "/home/u/missing", then "/home/u", and returns "/home/u/".
std::string FileEditLogic::NearestExistingFolder(const std::string& path) {
    std::string candidate = MakeAbsolute(path);
    while (!candidate.empty()) {
        if (IsFolder(candidate))
            return candidate.back() == '/' ? candidate : candidate + '/';
        while (candidate.size() > 1 && candidate.back() == '/')
            candidate.pop_back();
        const size_t slash = candidate.rfind('/');
        // Stops at the root or at a path with no '/' left, and the result is then empty.
        if (slash == std::string::npos || candidate == "/")
            break;
        // Cutting at slash 0 keeps the root: "/home" becomes "/".
        candidate.erase(slash == 0 ? 1 : slash);
    }
    return std::string();
}

std::string FileEditLogic::FormatSelection(const std::vector<std::string>& paths) {
    std::string text;
    // ["/a/x", "/b/y"] gives "/a/x; y": later paths keep only their names, whatever folder they
    // are in. No paths give "".
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i == 0) {
            text = paths[0];
        } else {
            const size_t slash = paths[i].rfind('/');
            text += "; " + (slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1));
        }
    }
    return text;
}

std::string FileEditLogic::JoinDropped(const std::vector<std::string>& items, int flags) {
    // These modes take a single item, so the loop stops after the first.
    const bool firstOnly = (flags & kFecFolder) || ((flags & kFecOpen) && !(flags & kFecMultiple));
    std::string text;
    std::string firstFolder;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0) {
            text = items[0];
            firstFolder = FolderOf(items[0]);
            if (firstOnly)
                break;
        } else {
            // With first item "/d/a.txt", "/d/b.txt" is joined as "b.txt" and "/e/c.txt" stays
            // whole.
            text +=
                "; " + (StartsWith(items[i], firstFolder) ? items[i].substr(firstFolder.size()) : items[i]);
        }
    }
    return text;
}

void FileEditLogic::Rebuild(const std::string& text, int flags) {
    m_entries.clear();
    m_folder.clear();
    size_t pos = 0;
    // Leading ';' and blanks are skipped, so "; ;/a/x" starts at "/a/x".
    while (pos < text.size() && (text[pos] == ';' || IsBlank(text[pos])))
        ++pos;
    const size_t end = text.find(';', pos);
    const std::string first =
        TrimRight(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // Empty or blank text leaves both the list and the folder empty.
    if (first.empty())
        return;
    // Folder mode keeps only the first path, absolute and with the final-'/' rule applied.
    if (flags & kFecFolder) {
        m_entries.push_back(ApplyFolderSlash(MakeAbsolute(first), flags));
        return;
    }
    // For "/a/b/x.txt; y.txt" m_folder is "/a/b/" and the first name is "x.txt"; a first path
    // "/a/b/" gives an empty name, stored as an empty entry that stands for the folder.
    m_folder = FolderOf(first);
    Expand(first.substr(m_folder.size()), flags);
    if (!(flags & kFecMultiple) || end == std::string::npos)
        return;
    size_t start = end + 1;
    // The <= keeps reading when the text ends in ';'; the empty last segment is then skipped.
    while (start <= text.size()) {
        const size_t next = text.find(';', start);
        const std::string path =
            Trim(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (!path.empty())
            Expand(path, flags);
        if (next == std::string::npos)
            break;
        start = next + 1;
    }
}

void FileEditLogic::Expand(const std::string& name, int flags) {
    if (!(flags & kFecWildcards) || !HasWildcard(name)) {
        Add(name);
        return;
    }
    // Relative patterns are taken against m_folder, so "*.txt" after "/a/b/x.txt" searches
    // "/a/b/".
    const std::string pattern = MakeAbsolute(name[0] == '/' ? name : m_folder + name);
    const std::string folder = FolderOf(pattern);
    const std::string namePattern = pattern.substr(folder.size());
    std::vector<std::string> matches;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..")
                continue;
            // FNM_PERIOD makes names starting with '.' match only a pattern that starts with '.';
            // folders never match. A folder that cannot be opened yields no entries.
            if (::fnmatch(namePattern.c_str(), entryName.c_str(), FNM_PERIOD) == 0 &&
                !IsFolder(folder + entryName))
                matches.push_back(folder + entryName);
        }
        ::closedir(dir);
    }
    // Sorted, so that "the first match" does not depend on the order of the folder.
    std::sort(matches.begin(), matches.end());
    // Without kFecMultiple only the first sorted match is added.
    for (const std::string& match : matches) {
        Add(match);
        if (!(flags & kFecMultiple))
            break;
    }
}

void FileEditLogic::Add(const std::string& entry) {
    // Entries outside m_folder, or every entry when m_folder is empty, are kept whole.
    m_entries.push_back(StartsWith(entry, m_folder) ? entry.substr(m_folder.size()) : entry);
}

std::string FileEditLogic::GetNextPathName(size_t& pos) const {
    if (AtEnd(pos))
        return std::string();
    const std::string& entry = m_entries[pos++];
    // An empty entry yields the folder itself.
    if (entry.empty())
        return MakeAbsolute(m_folder);
    return MakeAbsolute(entry[0] == '/' ? entry : m_folder + entry);
}

// For a 20 x 12 button: diameter 2, spacing 5, left 10 - 5 - 1 = 4, top 6 - 1 = 5; pressed moves
// it to 5, 6. top uses the width, not the height, for its offset.
FileEditLogic::Dots FileEditLogic::DotLayout(int width, int height, bool pressed) {
    Dots dots;
    if (width < 3 || height < 3)
        return dots;
    dots.drawn = true;
    dots.diameter = width / 10;
    dots.spacing = width / 4;
    dots.left = width / 2 - width / 4 - (width % 4 == 0 ? 1 : 0);
    dots.top = height / 2 - width / 20;
    if (pressed)
        ++dots.left, ++dots.top;
    return dots;
}

// The weights sum to 100, so white stays 255; integer division truncates, so pure red (255, 0, 0)
// gives 76.
int FileEditLogic::GreyOf(int red, int green, int blue) {
    return (30 * red + 59 * green + 11 * blue) / 100;
}

}  // namespace controls
