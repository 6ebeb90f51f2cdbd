// Finding a session's style sheets on this computer: the local folder of a page opened from a
// file, the files of a page list that exist under a folder, and the text that lists the missing
// ones for the user.
#pragma once

#include <string>
#include <vector>

// The folder of a "file" page's site: the site key without "file://", as an absolute folder
// ending with '/', "." and ".." resolved. Site keys are lower-cased, so each folder on the way is matched to
// the one on disk without regard to case when the exact name does not exist.
std::string FilePageRoot(const std::string& siteBase);

// The path with each component that does not exist as written replaced by the single entry of
// its folder that matches it without regard to ASCII case (an exact match wins). Components after
// the first one that cannot be matched stay as written.
std::string ResolvePathCase(const std::string& path);

// The folder part of a relative path, up to and including its last '/'; "" for a file at the top.
std::string RelativeFolderOf(const std::string& relative);

// Sorts files (paths relative to root) into those that name a file under root and those that do
// not. A path that would leave root counts as missing and names nothing.
void FindSessionFiles(const std::string& root, const std::vector<std::string>& files,
                      std::vector<std::string>& found, std::vector<std::string>& missing);

// One line per missing file (prefix + file, then "\n") for at most the first 10, then
// "plus 1 more file" or "plus N more files" for the rest.
std::string FormatMissingFiles(const std::string& prefix, const std::vector<std::string>& missing);
