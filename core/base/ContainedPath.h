// Joins a relative path that comes from outside (a page's style-sheet list, a listing, an archive
// entry, a command line handed over by a second start) under its root folder, so that the result
// always stays inside the root. Every such path goes through JoinUnderRoot before it is used.
//
// Refused: a NUL character; absolute forms (a leading '/' or '\', a drive prefix such as "C:");
// a ".." component (split at '/' and at '\'); and an existing symbolic link on the way whose
// target lies outside the root or cannot be resolved. "." and empty components are dropped.
// The text is taken as it stands: callers decode URL escapes first. The check looks at the disk
// as it is at the time of the call.
//
// IsPathUnderFolder asks the same of a whole path that should lie under a folder (a file the
// user loads or saves under a session's folder).
#pragma once

#include <string>

namespace base {

enum class JoinRefusal {
    None,
    EmptyRoot,     // no root folder given
    Nul,           // the relative path holds a NUL character
    Absolute,      // the relative path is absolute
    ParentStep,    // the relative path has a ".." component
    LeadsOutside,  // a symbolic link on the way leads out of the root (or nowhere)
};

// A short English text for a refusal ("" for None).
const char* JoinRefusalText(JoinRefusal refusal);

// On success sets joined to root + '/' + the cleaned relative path (a trailing '/' kept) and
// returns true; otherwise leaves joined alone, sets *refusal (when given) and returns false.
bool JoinUnderRoot(const std::string& root, const std::string& relative, std::string& joined,
                   JoinRefusal* refusal = nullptr);

// Both absolute; path lies in folder or below it (never the folder itself), without ".." and
// without a link on the way that leads out of folder.
bool IsPathUnderFolder(const std::string& path, const std::string& folder);

}  // namespace base
