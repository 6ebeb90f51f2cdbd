// Free functions on native file-system paths ('/' separator, case kept): the current and program
// folders, folder chains, safe names, the search for a data file and for a writable folder among
// fixed roots, the parts of a path and its comparison form, file times, temporary files, write
// probes, the replacement of a file through a ".~bak" backup, and the program's argument text.
//
// Folder paths produced here end with '/'. Every function reports failure only by its result
// (false, "" or -1); nothing is shown to the user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Last-write time of a file in nanoseconds since the epoch.
using FileTime = std::int64_t;

// The process's current folder, ending with '/'.
std::string GetCurrentFolder();
// The folder of the program file, up to and including its last '/'; computed once.
std::string GetModuleFolder();
// The full path of the program file; computed once.
std::string GetModulePath();

// Creates every missing folder of the chain (empty names skipped). True when the whole chain
// exists as folders afterwards; a file standing where a folder is needed makes it fail.
bool CreateFolderTree(const std::string& path, mode_t mode = 0777);
// Removes root + subPath, then each shorter chain down to (not including) root, deepest first.
// False at the first folder that cannot be removed (for example one that is not empty); an empty
// root gives false, an empty subPath true.
bool RemoveFolderTree(const std::string& root, const std::string& subPath);

// Spaces become '_', then only ASCII letters, digits, '.', '-' and '_' remain.
std::string MakeSafeFileName(const std::string& text);
// MakeSafeFileName, then every '.' becomes '_'.
std::string MakeSafeFolderName(const std::string& text);

// The first of app-data folder, all-users folder and current folder under which relativePath
// names an existing non-folder; "" when none does.
std::string FindDataFile(const std::string& relativePath);

// The first root (in order) under which subPath exists or can be created and is writable, as
// root + subPath ending with '/'; "" when none qualifies. An empty root is skipped. A chain that
// was created for a root that proves unwritable is removed again. With privateFolder, subPath's
// folders are created 0700 and a folder that is a symbolic link, is owned by another user or is
// writable by group or others does not qualify.
std::string FindWritableFolder(const std::vector<std::string>& roots, const std::string& subPath,
                               bool privateFolder = false);
// Roots: all-users folder, app-data folder, current folder. Private (the update folder).
std::string FindWritableCommonFolder(const std::string& subPath);
// Roots: app-data folder, current folder, all-users folder.
std::string FindWritableDataFolder(const std::string& subPath);
// Roots: temp folder, current folder. Private (files being saved or downloaded).
std::string FindWritableTempFolder(const std::string& subPath);

// The text up to and including the last '/', case kept; "./" when the path holds no '/'.
std::string GetFolderPart(const std::string& path);
// The text after the last '/', case kept; the whole text when there is no '/'.
std::string GetFileNamePart(const std::string& path);
// The text after the last '.' anywhere (also one in a folder name), lower-cased; "" without '.'.
std::string GetFileExtension(const std::string& path);

// Brings path into its comparison form and returns a copy: "" becomes "./"; a path without any
// '.' is taken for a folder and gets a trailing '/'; each pair of '/' becomes one. Case is kept.
std::string NormalizePath(std::string& path);

// Reads the file's last-write time, trying up to `attempts` times 10 ms apart (a file being
// replaced may be missing for a moment).
bool GetFileWriteTime(const std::string& path, FileTime& time, int attempts = 300);

// Whether a file can be created and written in folder (a probe file is created and removed).
bool IsFolderWritable(const std::string& folder);
// Whether path can be written. Changes nothing on disk: an existing file is opened for writing
// without truncation and closed; a missing one is created exclusively, written and removed.
bool IsFileWritable(const std::string& path);

// "tmp-<random>-<ms since boot>-<pid>.~tmp"; the random part comes from the system's random source.
std::string MakeTempFileName();
// Creates a new file named MakeTempFileName() in folder exclusively (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600 unless said otherwise), retrying on a name clash. Returns the open descriptor
// (read-write, close-on-exec; the caller closes it) and sets path; -1 on failure.
int CreateTempFile(const std::string& folder, std::string& path, mode_t mode = 0600);
// Removes the files in folder named like MakeTempFileName() whose process (the id in the name)
// has ended (a process that was killed left them). False when the folder cannot be read or such
// a file cannot be removed.
bool RemoveStaleTempFiles(const std::string& folder);

// Replaces target with the bytes of source so that target holds the old or the new bytes, whole,
// at every instant: source is copied into a temporary file beside target (with the old file's
// permissions) and synced; an existing target gets a second name, target + ".~bak" (".1.~bak",
// ".2.~bak" ... when taken), the copy is renamed over target, the folder is synced and the backup
// removed. Any failed read, write, sync or close leaves target as it was. What interrupted
// replaces left is removed first: the stale temporary files in target's folder (as by
// RemoveStaleTempFiles) and the backups of target that are linked to target or to one of them;
// other backups stay. A target that is a symbolic link is replaced where it points. The source is
// never deleted here. On failure errno says why.
bool ReplaceFileWithBackup(const std::string& target, const std::string& source);
// Renames from to to, failing (errno EEXIST) when to exists instead of replacing it.
bool RenameNoReplace(const std::string& from, const std::string& to);
// ReplaceFileWithBackup, then, when it succeeded, deletes source.
bool MoveFileWithBackup(const std::string& target, const std::string& source);

// The argument part of the program's command line as one text for the command-line parser.
// Linux keeps the arguments as a vector (read from /proc/self/cmdline, program name left out);
// they are joined with single blanks, and an argument that is empty or holds a blank is wrapped
// in double quotes (the parser takes a quoted value as one; '\' has no special meaning).
std::string GetCommandLineArgs();
// The same joining for a given argument vector (without the program name).
std::string JoinCommandLineArgs(const std::vector<std::string>& args);
// The argument part of a whole command-line text: a quoted program name is skipped up to its
// closing quote ('\' inside makes the next character ordinary; no closing quote gives ""), then the
// blanks after it; a text that is empty or begins with '-' or '/' is returned whole; otherwise
// the text up to the first blank and the blanks after it are skipped. Blanks: space, TAB, LF, VT,
// CR.
std::string GetCommandLineArgs(const std::string& commandLine);

}  // namespace base
