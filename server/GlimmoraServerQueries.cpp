// What the windows ask about sessions, and the files of this computer opened as the local session.
#include <sys/stat.h>

#include "core/base/PathHelpers.h"
#include "server/GlimmoraServer.h"

namespace {

// False for an empty path, for a path stat cannot read, and for anything that exists but is not a
// regular file, such as a folder.
bool IsRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The session file without its leading separators.
std::string StripLeadingSeparators(const char* file) {
    std::string text = file ? file : "";
    const size_t first = text.find_first_not_of("/\\");
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

// The local path of a session file through the folder map; "" when unknown. Session lock held.
std::string MappedPath(const CGlimmoraServer::ServerInfo& session, const std::string& text) {
    if (!CGlimmoraServer::IsAcceptableSheetPath(text))
        return "";
    std::string folder;
    if (!session.FindLocalPath(base::GetFolderPart(text), folder))
        return "";
    return folder + base::GetFileNamePart(text);
}

}  // namespace

int CGlimmoraServer::OpenLocalFile(const char* path) {
    if (!path || !*path)
        return 0;
    std::string folder = base::GetFolderPart(path);
    const std::string name = base::GetFileNamePart(path);
    // A relative folder is made absolute. Leading "./" pairs are dropped first so that the current
    // folder is not followed by them, and the result is then normalized.
    if (folder.empty() || folder[0] != '/') {
        while (folder.compare(0, 2, "./") == 0)
            folder.erase(0, 2);
        folder = base::GetCurrentFolder() + folder;
    }
    base::NormalizePath(folder);
    const std::string full = folder + name;
    // A path that names only a folder leaves an empty name. It fails here, before any session is
    // found or created.
    if (name.empty() || !IsRegularFile(full))
        return 0;
    // Every file opened this way joins the one session found by the pair "Computer" and "local".
    SessionRef session = FindOrCreateSession("Computer", "local");
    if (!session)
        return 0;
    base::CScopedUse use(session.get());
    // Only a path that AddUniqueString adds is mapped, watched and announced. Opening the same
    // file again still returns 1, with nothing sent to the pages.
    if (AddUniqueString(session->files, full)) {
        // The folder is mapped to itself, so a later lookup of this file's folder gives back the
        // same local folder.
        session->MapFile(folder, folder);
        if (session->watcher)
            session->watcher->AddFile(name, folder);
        NotifyClientJoined(session.get(), LocalClientId);
    }
    return 1;
}

// The list is copied under the session lock. The return is 0 both for an unknown session and for
// one with no files.
int CGlimmoraServer::GetSessionFiles(ServerInfo* pointer, std::vector<std::string>& files) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return 0;
    base::CScopedUse use(session.get());
    files = session->files;
    return static_cast<int>(files.size());
}

std::string CGlimmoraServer::GetLocalFilePath(ServerInfo* pointer, const char* file) {
    const std::string text = StripLeadingSeparators(file);
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return "";
    base::CScopedUse use(session.get());
    return MappedPath(*session, text);
}

bool CGlimmoraServer::OpenFileInEditor(ServerInfo* pointer, const char* file) {
    const std::string text = StripLeadingSeparators(file);
    // Only names whose extension compares equal to "css" are opened; any other extension returns
    // false before the session is looked up.
    if (base::GetFileExtension(text) != "css")
        return false;
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return false;
    // The lock covers only the map lookup; stat and the opener run after it is released.
    std::string local;
    {
        base::CScopedUse use(session.get());
        local = MappedPath(*session, text);
    }
    // An unmapped file leaves local empty, which IsRegularFile rejects.
    if (!IsRegularFile(local))
        return false;
    // Without an opener set, the result is false even when the file exists.
    return m_fileOpener && m_fileOpener(local);
}

std::string CGlimmoraServer::GetServerName(ServerInfo* pointer) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return "";
    base::CScopedUse use(session.get());
    return session->base;
}

std::string CGlimmoraServer::GetConnectionFolder(ServerInfo* pointer) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return "";
    // The base is copied under the lock, and the connection lookup runs without it. The result is
    // "" when no record matches that base.
    std::string siteBase;
    {
        base::CScopedUse use(session.get());
        siteBase = session->base;
    }
    const std::optional<ConnectionRecord> record = m_connections.FindConnection(siteBase);
    return record ? record->base_dir : "";
}
