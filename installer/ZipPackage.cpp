/*
 * Applies every entry of an open archive to a destination folder in two passes. The first pass
 * changes nothing: for each entry it reads the record and splits the name into path parts. It
 * checks that no path is needed both as a file and as a folder, using a map shared across entries,
 * and checks what already stands on disk. It reads each file's data to a discarding sink, so size
 * and CRC errors surface before any write. The second pass creates missing folders, writes each
 * file to a temporary sibling and then renames all of them into place. CPackageChange undoes the
 * staged files and created folders on any early return.
 */
#include "installer/ZipPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "installer/FolderWalk.h"

namespace installer {

namespace {

// One entry after the first pass. It keeps the index used to extract it, the stored name used in
// reports, its path components under the base, and whether the directory attribute made it a
// folder.
struct PlannedEntry {
    int index = 0;
    std::string storedName;
    std::vector<std::string> parts;
    bool folder = false;
};

// A file written to tempName inside the open folder, waiting to be renamed over fileName.
// committed tells Undo whether to restore backupName or only delete tempName.
struct StagedFile {
    CUniqueFd folder;
    std::string fileName;
    std::string tempName;    // the new content until it is renamed into place
    std::string backupName;  // the old file while the change may still be undone
    bool committed = false;
};

// Checks what stands on disk along the entry's path: folders where folders go (never a link),
// and a replaceable file or nothing where a file goes.
bool CheckOnDisk(int baseFd, const PlannedEntry& entry, std::string* reason) {
    // The walk works on its own duplicate, so moving each deeper folder into current never gives
    // up the caller's baseFd.
    CUniqueFd current(::fcntl(baseFd, F_DUPFD_CLOEXEC, 0));
    // For a file entry the last part is the file name and is not walked: parts {"a","b","c.txt"}
    // walk 2 folders. A file entry has at least one part, because SplitZipEntryName refuses a name
    // that names no file.
    const size_t folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        struct stat st {};
        const std::string& part = entry.parts[i];
        // AT_SYMLINK_NOFOLLOW reports a link as a link rather than as its target.
        if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Once a component is missing, nothing below it exists, so every later part, the file
            // included, will be created new.
            if (errno == ENOENT)
                return true;  // the rest is made new
            *reason = "cannot examine " + JoinParts(entry.parts, i + 1) + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            *reason = "a symbolic link stands in the way: " + JoinParts(entry.parts, i + 1);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *reason = "a file stands where a folder goes: " + JoinParts(entry.parts, i + 1);
            return false;
        }
        // O_NOFOLLOW makes the open fail if the component has become a link since the fstatat
        // above.
        CUniqueFd next(
            ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsValid()) {
            *reason = "cannot open folder " + JoinParts(entry.parts, i + 1) + ": " + std::strerror(errno);
            return false;
        }
        current = std::move(next);
    }
    if (entry.folder)
        return true;
    std::string why;
    // The last part is judged inside the deepest folder: it passes when absent or when it is a
    // replaceable regular file.
    if (CheckFileTarget(current.Get(), entry.parts.back(), &why) == kZipOk)
        return true;
    *reason = why + ": " + JoinParts(entry.parts, entry.parts.size());
    return false;
}

// Two entries that need the same path as a file and as a folder cannot both apply.
bool CheckPlan(std::map<std::string, bool>& kinds, const PlannedEntry& entry, std::string* reason) {
    const size_t folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
    // Records the kind of every prefix path. Prefixes up to folders must be folders; the last
    // prefix of a file entry must be a file. Example: "a/b" as a file stores a→folder and
    // a/b→file, so a later "a/b/c" needing a/b as a folder fails. A repeated name of the same kind
    // passes, because emplace finds the same value.
    for (size_t i = 1; i <= entry.parts.size(); ++i) {
        const std::string path = JoinParts(entry.parts, i);
        const bool folder = i <= folders;
        auto [it, added] = kinds.emplace(path, folder);
        if (!added && it->second != folder) {
            *reason = "the archive holds " + path + " both as a file and as a folder";
            return false;
        }
    }
    return true;
}

// Collects what the second pass changes, so that destroying it before a successful Commit puts the
// folder back. m_base is borrowed and must stay open until destruction.
class CPackageChange {
public:
    CPackageChange(int baseFd) : m_base(baseFd) {}
    ~CPackageChange() {
        if (!m_done)
            Undo();
    }

    std::vector<std::string>& Created() { return m_created; }
    std::vector<StagedFile>& Staged() { return m_staged; }

    // For each staged file, any old file is first renamed to a backup name, then the temporary is
    // renamed over the target. Backups are deleted only after every file is in place, so Undo can
    // restore all of them until then. On failure the files already committed stay that way for the
    // destructor's Undo.
    bool Commit(std::string* reason) {
        for (StagedFile& file : m_staged) {
            const char* name = file.fileName.c_str();
            struct stat st {};
            if (::fstatat(file.folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                file.backupName = MakeSiblingTempName(file.fileName);
                if (::renameat(file.folder.Get(), name, file.folder.Get(), file.backupName.c_str()) != 0) {
                    *reason = "cannot move the old " + file.fileName + " aside: " + std::strerror(errno);
                    // Nothing moved, so the entry counts as uncommitted and Undo only removes its
                    // temporary.
                    file.backupName.clear();
                    return false;
                }
            }
            if (::renameat(file.folder.Get(), file.tempName.c_str(), file.folder.Get(), name) != 0) {
                *reason = "cannot put " + file.fileName + " in place: " + std::strerror(errno);
                // The old file goes back at once. With backupName cleared and committed false,
                // Undo then just deletes the temporary, which the failed rename left behind.
                if (!file.backupName.empty())
                    ::renameat(file.folder.Get(), file.backupName.c_str(), file.folder.Get(), name);
                file.backupName.clear();
                return false;
            }
            file.committed = true;
        }
        // Failures to delete a backup are ignored; the change is already complete.
        for (StagedFile& file : m_staged)
            if (!file.backupName.empty())
                ::unlinkat(file.folder.Get(), file.backupName.c_str(), 0);
        m_done = true;
        return true;
    }

private:
    void Undo() {
        // Files are undone in reverse order. A committed file with a backup gets the old one
        // renamed back over it. A committed file without a backup was new and is removed. An
        // uncommitted one only loses its temporary.
        for (auto it = m_staged.rbegin(); it != m_staged.rend(); ++it) {
            const int folder = it->folder.Get();
            if (it->committed) {
                if (!it->backupName.empty())
                    ::renameat(folder, it->backupName.c_str(), folder, it->fileName.c_str());
                else
                    ::unlinkat(folder, it->fileName.c_str(), 0);
            } else if (!it->tempName.empty()) {
                ::unlinkat(folder, it->tempName.c_str(), 0);
            }
        }
        m_staged.clear();
        // Folders go after the files, newest first, so deeper folders empty out before their
        // parents. AT_REMOVEDIR fails on a folder that still holds anything, which leaves it in
        // place.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            ::unlinkat(m_base, it->c_str(), AT_REMOVEDIR);
        m_created.clear();
    }

    int m_base;
    bool m_done = false;
    std::vector<std::string> m_created;  // folders made, relative to the base, in order
    std::vector<StagedFile> m_staged;
};

// Where the program to be started lies: its folder and name, and the file itself when it exists
// (a link to it is followed).
class CProgramPlace {
public:
    // Takes the program's identity (device and inode) before anything changes, so it can be
    // recognised later whatever path reaches it. An empty program leaves both flags false, and Is
    // then always answers false.
    explicit CProgramPlace(const std::string& program) {
        if (program.empty())
            return;
        const size_t slash = program.find_last_of('/');
        // Example: "/opt/app/run" gives the folder "/opt/app/" and the name "run"; a name without
        // '/' is looked up in ".".
        const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash + 1);
        m_name = slash == std::string::npos ? program : program.substr(slash + 1);
        m_folderKnown = ::stat(folder.c_str(), &m_folder) == 0;
        // stat follows links, so m_file describes the file a link points to.
        m_fileKnown = ::stat(program.c_str(), &m_file) == 0;
    }

    // Whether a file named fileName in the folder folderFd is the program.
    bool Is(int folderFd, const std::string& fileName) const {
        struct stat st {};
        // Same name in the same folder, compared by device and inode, counts even when the program
        // file did not exist at construction.
        if (m_folderKnown && fileName == m_name && ::fstat(folderFd, &st) == 0 &&
            st.st_dev == m_folder.st_dev && st.st_ino == m_folder.st_ino)
            return true;
        // Flags 0 follow links, so a target that is the program under another name, or a link to
        // it, also matches.
        return m_fileKnown && ::fstatat(folderFd, fileName.c_str(), &st, 0) == 0 &&
               st.st_dev == m_file.st_dev && st.st_ino == m_file.st_ino;
    }

private:
    std::string m_name;
    struct stat m_folder {};
    struct stat m_file {};
    bool m_folderKnown = false;
    bool m_fileKnown = false;
};

}  // namespace

ZipPackageResult ApplyZipPackage(CZipExtractor& zip, const std::string& destination,
                                 const std::string& program) {
    ZipPackageResult result;
    auto fail = [&](unsigned code, const std::string& entry, const std::string& reason) {
        // A code of 0 becomes kZipNoFile, so a failure never reports kZipOk; entries are cleared
        // so a failed result lists nothing applied.
        result.code = code ? code : kZipNoFile;
        result.failedEntry = entry;
        result.reason = reason;
        result.entries.clear();
        return result;
    };
    std::string reason;
    CUniqueFd base = OpenBaseFolder(destination, &reason);
    if (!base.IsValid())
        return fail(kZipNoFile, "", reason);

    // Check everything before anything changes.
    std::vector<PlannedEntry> plan;
    std::map<std::string, bool> kinds;
    // First pass: only reads and checks; any failure returns before the folder is touched.
    for (int index = 0; index < zip.GetCount(); ++index) {
        ZipEntry entry;
        if (unsigned code = zip.ReadItem(index, entry))
            return fail(code, entry.storedName, zip.GetLastError());
        PlannedEntry planned;
        planned.index = index;
        planned.storedName = entry.storedName;
        planned.folder = (entry.attributes & kZipAttrDirectory) != 0;
        if (!SplitZipEntryName(destination, entry.storedName, planned.parts, &reason))
            return fail(kZipNoFile, entry.storedName, reason);
        // CheckPlan runs first, so conflicts within the archive are reported even where nothing
        // yet exists on disk.
        if (!CheckPlan(kinds, planned, &reason) || !CheckOnDisk(base.Get(), planned, &reason))
            return fail(kZipNoFile, entry.storedName, reason);
        if (!planned.folder) {
            // Reading the whole entry into a sink that keeps nothing makes ReadData check its size
            // and CRC now, not halfway through writing.
            if (unsigned code = zip.ReadData(index, [](const char*, size_t) { return true; }))
                return fail(code, entry.storedName, zip.GetLastError());
        }
        plan.push_back(std::move(planned));
    }

    // Write every file beside its target, then rename them all into place.
    const CProgramPlace programPlace(program);
    // Declared after base, so it is destroyed first, while base still holds the descriptor Undo
    // needs.
    CPackageChange change(base.Get());
    for (const PlannedEntry& entry : plan) {
        const size_t folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
        CUniqueFd folder =
            OpenFolderBelow(base.Get(), entry.parts, folders, true, &change.Created(), &reason);
        if (!folder.IsValid())
            return fail(kZipNoFile, entry.storedName, reason);
        if (entry.folder)
            continue;
        StagedFile staged;
        staged.fileName = entry.parts.back();
        if (unsigned code = zip.ExtractToTemp(entry.index, folder.Get(), staged.fileName, staged.tempName))
            return fail(code, entry.storedName, zip.GetLastError());
        // When the target is the program, the new content must be executable for the effective ids
        // (AT_EACCESS). The temporary is not staged yet, so it is removed here by hand.
        if (programPlace.Is(folder.Get(), staged.fileName) &&
            ::faccessat(folder.Get(), staged.tempName.c_str(), X_OK, AT_EACCESS) != 0) {
            ::unlinkat(folder.Get(), staged.tempName.c_str(), 0);
            return fail(kZipNoFile, entry.storedName,
                        "the package would leave " + program + " unable to start: it is not executable");
        }
        // The folder descriptor moves into the staged file, so it stays open for Commit and Undo.
        staged.folder = std::move(folder);
        change.Staged().push_back(std::move(staged));
    }
    if (!change.Commit(&reason))
        return fail(kZipNoFile, "", reason);
    // Entries are listed only after Commit succeeded, in archive order.
    for (const PlannedEntry& entry : plan)
        result.entries.push_back(entry.storedName);
    return result;
}

}  // namespace installer
