/*
 * Turns the start-up argument text into StartupArguments. CCommandLineParser picks out the two
 * switches and the "-config" value; each free argument goes through FileArgumentPath and then
 * WhyNotOpenable and ends up either in files or, with its reason, in unopenable.
 * FilterFileArgument applies the same two steps to a single argument. All checks use stat, plus a
 * brief non-blocking open for regular files.
 */
#include "shell/model/StartupArguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/CommandLineParser.h"
#include "core/base/StringHelpers.h"

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // The empty path is rejected before stat is reached; stat follows symbolic links.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FullPath(const std::string& path, const std::string& currentFolder) {
    // A leading '/' marks a full path; anything else is appended as is, so currentFolder must end
    // with '/': "a.css" in "/home/u/" becomes "/home/u/a.css".
    if (!path.empty() && path[0] == '/')
        return path;
    return currentFolder + path;
}

// The path a free argument names as a file, or "" for an argument that is no file: empty, an
// option ('-'), or a switch ('/' and a name without a further '/' that names nothing).
std::string FileArgumentPath(const std::string& argument, const std::string& currentFolder) {
    if (argument.empty() || argument[0] == '-')
        return "";
    std::string path = argument;
    // An argument made only of quotes trims to "" and is rejected at the return.
    if (path[0] == '"')
        base::Trim(path, "\"");
    struct stat info {};
    // The test uses argument[0], so a quoted "/x" never counts as a switch. A nonexistent
    // "/uninstall" is dropped, an existing "/tmp" is kept, and "/a/b.css" is kept because it has a
    // second '/'.
    if (argument[0] == '/' && path.find('/', 1) == std::string::npos && stat(path.c_str(), &info) != 0)
        return "";
    return path.empty() ? "" : FullPath(path, currentFolder);
}

}  // namespace

StartupArguments StartupArguments::Parse(const std::string& text, const std::string& currentFolder) {
    CCommandLineParser parser;
    parser.AddParameter(CCommandLineParameter("/update_cleanup", false));
    parser.AddParameter(CCommandLineParameter("/uninstall", false));
    parser.AddParameter(CCommandLineParameter("-config", true));
    try {
        // When parsing throws, the results gathered so far are still read below.
        parser.Parse(text);
    } catch (const std::exception&) {
        // Command-line errors are not reported; what was parsed before the error is used.
    }

    StartupArguments arguments;
    for (int i = 0; i < parser.GetResultCount(); ++i) {
        const CCommandLineParameter result = parser.GetResult(i);
        if (result.name == "/update_cleanup") {
            arguments.cleanup = true;
        } else if (result.name == "/uninstall") {
            arguments.uninstall = true;
        } else if (result.name == "-config") {
            std::string value = result.value;
            base::Trim(value, "\"");
            // A value with ':' (a drive) or a leading '/' is a full path.
            const bool full = value.find(':') != std::string::npos || (!value.empty() && value[0] == '/');
            const std::string path = full ? value : currentFolder + value;
            if (!value.empty() && IsRegularFile(path))
                arguments.configPath = path;
        }
    }
    for (const std::string& free : parser.GetFreeArguments()) {
        const std::string path = FileArgumentPath(free, currentFolder);
        if (path.empty())
            continue;
        // An empty reason means the file can be opened.
        const std::string reason = WhyNotOpenable(path);
        if (reason.empty())
            arguments.files.push_back(path);
        else
            arguments.unopenable.push_back({path, reason});
    }
    return arguments;
}

std::string StartupArguments::FilterFileArgument(const std::string& argument,
                                                 const std::string& currentFolder) {
    const std::string path = FileArgumentPath(argument, currentFolder);
    // Unlike Parse, a file that cannot be opened yields "" with no reason.
    return !path.empty() && WhyNotOpenable(path).empty() ? path : "";
}

std::string StartupArguments::WhyNotOpenable(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (S_ISFIFO(info.st_mode))
        return "it is a FIFO, not a file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "it is a device, not a file";
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    // Reached only for regular files; the open tests read permission, O_NONBLOCK and O_NOCTTY keep
    // it from waiting or taking a terminal, and the descriptor is closed at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return "";
}
