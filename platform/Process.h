// Starting other programs: always from an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Starts args[0] with the arguments args (args[0] is also the program's own name) in
// workingFolder ("" keeps the current one), in a session of its own so that it outlives this
// process. Returns the child's process id, or -1 when it could not be started (the program is
// missing or not executable, the folder does not exist). The caller may wait for the id.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& workingFolder);

}  // namespace platform
