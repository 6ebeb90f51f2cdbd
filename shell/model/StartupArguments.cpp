#include "shell/model/StartupArguments.h"

#include <sys/stat.h>

#include "core/base/CommandLineParser.h"
#include "core/base/StringHelpers.h"

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FullPath(const std::string& path, const std::string& currentFolder) {
    if (!path.empty() && path[0] == '/')
        return path;
    return currentFolder + path;
}

}  // namespace

StartupArguments StartupArguments::Parse(const std::string& text, const std::string& currentFolder) {
    CCommandLineParser parser;
    parser.AddParameter(CCommandLineParameter("/update_cleanup", false));
    parser.AddParameter(CCommandLineParameter("/uninstall", false));
    parser.AddParameter(CCommandLineParameter("-config", true));
    try {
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
        const std::string path = FilterFileArgument(free, currentFolder);
        if (!path.empty())
            arguments.files.push_back(path);
    }
    return arguments;
}

std::string StartupArguments::FilterFileArgument(const std::string& argument,
                                                 const std::string& currentFolder) {
    if (argument.empty() || argument[0] == '-')
        return "";
    std::string path = argument;
    if (path[0] == '"')
        base::Trim(path, "\"");
    // '/' starts a switch only when it names nothing: on this system it also starts a full path.
    if (argument[0] == '/' && !IsRegularFile(path))
        return "";
    path = FullPath(path, currentFolder);
    return IsRegularFile(path) ? path : "";
}
