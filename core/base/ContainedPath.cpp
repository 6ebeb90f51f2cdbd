/*
 * Joins an outside relative path under a root folder by refusing NUL, absolute and ".." forms on
 * the text alone and dropping "." parts. Then, when the root resolves on disk, it walks the parts
 * that exist and checks that each symbolic link it meets resolves inside the resolved root.
 * Refusals go out through an optional JoinRefusal pointer by way of Refuse, and JoinRefusalText
 * turns them into log text. IsPathUnderFolder cuts an absolute path down to the part after the
 * folder and runs that through the same join.
 */
#include "core/base/ContainedPath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/StringHelpers.h"

namespace base {

namespace {

bool RealPath(const std::string& path, std::string& real) {
    // realpath with a null buffer allocates its result, and the unique_ptr frees it with free on
    // every return. It fails when a part of the path does not exist or a link cannot be resolved.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return false;
    real = resolved.get();
    return true;
}

// Compares against the root plus '/' so that a sibling with a longer name is not inside. With root
// "/data", "/data/x" passes and "/data2/x" fails; a root of "/" holds everything.
bool IsInside(const std::string& real, const std::string& rootReal) {
    if (rootReal == "/")
        return true;
    return real == rootReal || real.compare(0, rootReal.size() + 1, rootReal + "/") == 0;
}

// Returns false so that a caller can refuse and leave in one statement.
bool Refuse(JoinRefusal why, JoinRefusal* refusal) {
    if (refusal)
        *refusal = why;
    return false;
}

}  // namespace

const char* JoinRefusalText(JoinRefusal refusal) {
    switch (refusal) {
        case JoinRefusal::None:
            return "";
        case JoinRefusal::EmptyRoot:
            return "no root folder";
        case JoinRefusal::Nul:
            return "the path holds a NUL character";
        case JoinRefusal::Absolute:
            return "the path is absolute";
        case JoinRefusal::ParentStep:
            return "the path steps out with \"..\"";
        case JoinRefusal::LeadsOutside:
            return "the path leads out of its folder through a symbolic link";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

bool JoinUnderRoot(const std::string& root, const std::string& relative, std::string& joined,
                   JoinRefusal* refusal) {
    // Cleared first so that a success leaves None behind even when the pointer held an earlier
    // refusal.
    if (refusal)
        *refusal = JoinRefusal::None;
    if (root.empty())
        return Refuse(JoinRefusal::EmptyRoot, refusal);
    if (relative.find('\0') != std::string::npos)
        return Refuse(JoinRefusal::Nul, refusal);
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\'))
        return Refuse(JoinRefusal::Absolute, refusal);
    // Any single letter followed by a colon counts, so "c:x" is refused as well as "C:\x".
    if (relative.size() >= 2 && relative[1] == ':' &&
        ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z')))
        return Refuse(JoinRefusal::Absolute, refusal);

    std::vector<std::string> pieces;
    // Split here at both slash kinds so that "a\..\b" is caught, while the parts kept below are
    // split at '/' only.
    Split(relative, "/\\", -1, pieces);
    for (const std::string& piece : pieces)
        if (piece == "..")
            return Refuse(JoinRefusal::ParentStep, refusal);

    std::vector<std::string> parts;
    Split(relative, "/", -1, parts);
    std::vector<std::string> kept;
    for (const std::string& part : parts)
        if (part != ".")
            kept.push_back(part);

    // Adds a '/' only when root lacks one: "/srv" and "/srv/" both give "/srv/".
    const std::string top = root.back() == '/' ? root : root + '/';
    std::string rootReal;
    // When the root cannot be resolved, no link is checked and the join is made from the text
    // alone.
    if (RealPath(top, rootReal)) {
        // Follow the existing part of the path; every link on it must stay inside the root.
        std::string current = top;
        for (const std::string& part : kept) {
            current += part;
            struct stat st {};
            // lstat does not follow a link, so a link is seen as such; realpath of the whole
            // prefix then follows every link up to it.
            if (::lstat(current.c_str(), &st) != 0)
                break;  // the rest does not exist yet
            if (S_ISLNK(st.st_mode)) {
                std::string real;
                if (!RealPath(current, real) || !IsInside(real, rootReal))
                    return Refuse(JoinRefusal::LeadsOutside, refusal);
            }
            current += '/';
        }
    }

    std::string result = top + Join(kept, "/");
    // A trailing '/' on relative is put back here; with no kept parts the result is top alone.
    if (!kept.empty() && relative.back() == '/')
        result += '/';
    joined = result;
    return true;
}

bool IsPathUnderFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty() || path[0] != '/' || folder[0] != '/')
        return false;
    std::string root = folder;
    if (root.back() != '/')
        root += '/';
    // The size test refuses the folder itself: folder "/a" with path "/a/" gives root "/a/" of
    // equal size. With "/a/b/c" the relative part is "b/c".
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    std::string joined;
    return JoinUnderRoot(root, path.substr(root.size()), joined);
}

}  // namespace base
