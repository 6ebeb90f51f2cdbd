/*
 * Starts a child with posix_spawn in a new session, after changing its working folder when one is
 * given, and returns its pid.
 */
#include "platform/Process.h"

#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace platform {

pid_t StartProgram(const std::vector<std::string>& args, const std::string& workingFolder) {
    if (args.empty() || args[0].empty())
        return -1;
    std::vector<char*> argv;
    // argv points into the strings of args, which therefore must live until posix_spawn returns;
    // posix_spawn takes char*, hence the const_cast.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    bool ready = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;
    if (ready && !workingFolder.empty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    pid_t pid = -1;
    // posix_spawn reports a failed chdir or exec of the child as its result.
    if (ready && posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace platform
